// FileChooser: asks the desktop's file chooser where to put a file or a folder, through the
// desktop portal (org.freedesktop.portal.FileChooser on the session bus that
// DBUS_SESSION_BUS_ADDRESS names, read for each question, else the user's bus in XDG_RUNTIME_DIR;
// no bus is ever started for it).
//
// ChooseSaveFile() asks for a file to save, offering `suggestedName`; ChooseFolder() asks for a
// folder to write into. The question is asked on a thread of the chooser's own (the user may
// take minutes); the answer comes to `done` on the main thread, at the start of a frame:
//   Chosen       the user chose `path` (a local file or folder; only file: addresses are taken)
//   Cancelled    the user closed the chooser
//   Unavailable  no session bus, or no portal on it: the caller does without a chooser
//   Failed       the portal answered with an error or nothing usable (logged)
// Only the answer of the portal that took the question counts: a Response signal on the
// question's path from any other sender is ignored. One question at a time: asking while one is
// open answers Failed at once. Destroying the chooser closes an open question (the portal takes
// its dialog down) and `done` is then never called.
//
// Main thread only (`done` too).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace gh {

struct FileChoice {
  enum class Outcome { Chosen, Cancelled, Unavailable, Failed };
  Outcome outcome = Outcome::Failed;
  std::filesystem::path path;
};

class FileChooser {
 public:
  using Done = std::function<void(FileChoice)>;

  FileChooser();
  ~FileChooser();
  FileChooser(const FileChooser&) = delete;
  FileChooser& operator=(const FileChooser&) = delete;

  void ChooseSaveFile(std::string title, std::string suggestedName, Done done);
  void ChooseFolder(std::string title, Done done);

  // Whether a question is open.
  bool asking() const { return asking_; }

  // A file: address as a local path; empty for any other address (another scheme, a remote
  // host, an escape that is not two hex digits, or an escaped NUL).
  static std::filesystem::path PathFromAddress(const std::string& address);

 private:
  struct Question {
    bool folder = false;
    std::string title;
    std::string suggestedName;
  };
  void Ask(Question question, Done done);
  static FileChoice Run(const Question& question, const std::atomic<bool>& stop);

  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<bool> alive_;
  bool asking_ = false;
};

}  // namespace gh
