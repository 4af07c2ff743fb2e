#include "setup/SetupLocal.h"

#include <cstdint>

#include "platform/win/text.h"

namespace setup {

std::vector<std::string> ParseLocalLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::u16string current;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t unit = char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    if (unit == 0xFEFF || unit == 0x000D) continue;
    if (unit == 0x000A) {
      lines.push_back(plat::Utf16ToCp1251(current));
      current.clear();
      continue;
    }
    current.push_back(unit);
  }
  return lines;
}

std::string DesignCaption(int line) {
  // Line numbers are fixed by the file format; 1 to 3 are kept for compatibility and shown nowhere.
  switch (line) {
    case 0: return "Vantrel - Setup";                 // form caption, application title
    case 4: return W1251("Настройки");                 // first page
    case 5: return W1251("Видеокарта:");               // adapter list
    case 6: return W1251("Разрешение экрана:");        // mode list
    case 7: return W1251("Качество текстур:");         // texture quality list
    case 8: return W1251("Низкое");                    // quarter-size textures
    case 9: return W1251("Среднее");                   // half-size textures
    case 10: return W1251("Высокое");                  // full-size textures
    case 11: return "Fullscreen";
    case 12: return "Show nozzles";
    case 13: return " Audio ";
    case 14: return "       Sound enable";
    case 15: return W1251("Запуск игры");
    case 16: return W1251("Сохранить и выйти");
    case 17: return W1251("Выход");
    case 18: return W1251("Сглаживание:");             // anti-aliasing list
    case 19: return W1251("нет");                      // no anti-aliasing
    default: return std::string();
  }
}

}  // namespace setup
