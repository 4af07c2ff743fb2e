#!/usr/bin/env python3
"""Writes data/local/setup.xls, the captions of the setup program: UTF-16LE with a
byte-order mark, one caption per line, CR LF line ends (the way the file is kept)."""
import pathlib
import sys

LINES = [
    "Vantrel - настройка",           # 0 window caption and application title
    "",                              # 1 not used
    "",                              # 2 not used
    "",                              # 3 not used
    "Настройки",                     # 4 settings page
    "Видеокарта:",                   # 5 adapter list
    "Разрешение экрана:",            # 6 mode list
    "Качество текстур:",             # 7 texture quality list
    "Низкое",                        # 8 quarter-size textures
    "Среднее",                       # 9 half-size textures
    "Высокое",                       # 10 full-size textures
    "Полноэкранный режим",           # 11 full-screen switch
    "Выхлоп двигателей",             # 12 nozzle effects switch
    " Звук ",                        # 13 audio group
    "Включить звук",                 # 14 sound switch
    "Запуск игры",                   # 15 start button
    "Сохранить и выйти",             # 16 save-and-exit button
    "Выход",                         # 17 exit button
    "Сглаживание:",                  # 18 anti-aliasing list
    "нет",                           # 19 no anti-aliasing
]

def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "data" / "local" / "setup.xls"
    out.parent.mkdir(parents=True, exist_ok=True)
    text = "\ufeff" + "".join(line + "\r\n" for line in LINES)
    out.write_bytes(text.encode("utf-16-le"))

if __name__ == "__main__":
    main()
