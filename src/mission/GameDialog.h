#pragma once
// The dialog manager; it knows the folder its dialog files are read from.
#include <string>

class TGameDialog {
 public:
  void SetDialogPath(const std::string& folder) { path_ = folder; }
  const std::string& DialogPath() const { return path_; }

 private:
  std::string path_;
};

extern TGameDialog* GameDialog;
