/*
 * Keeps integers and texts in two maps and carries them to and from one flat JSON object. The
 * constructor loads the file once; getters and setters then work on the maps alone, so a change
 * reaches the disk only through Save. The setters keep a key in at most one map, because both maps
 * are written into the same object. With no data directory the path stays empty, and both loading
 * and saving are skipped.
 */
#include "platform/core/SettingsStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/core/Json.h"
#include "platform/core/Log.h"

namespace gh {
namespace {

Status WriteAll(int fd, const std::string& data) {
  // A single write may take fewer bytes than asked, so this continues from `done` until the whole
  // text is out.
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) return Error{std::string("write failed: ") + std::strerror(errno)};
    done += static_cast<size_t>(n);
  }
  return Ok();
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path dataDir) {
  if (dataDir.empty()) return;
  file_ = dataDir / "settings.json";
  Load();
}

void SettingsStore::Load() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;  // first run
  std::stringstream text;
  text << in.rdbuf();
  auto json = Json::Parse(text.str());
  bool good = json.ok() && json->isObject();
  if (good) {
    for (const auto& [key, value] : json->members()) {
      // JSON has one number type, so 3.0 loads as 3, while 3.5, a boolean or a nested value marks
      // the whole file damaged.
      if (value.isNumber() && std::trunc(value.asNumber()) == value.asNumber()) {
        ints_[key] = static_cast<int>(value.asNumber());
      } else if (value.isString()) {
        strings_[key] = value.asString();
      } else {
        good = false;
      }
    }
  }
  if (!good) {
    // Drops what was read before the bad value, so the store starts empty rather than half filled.
    ints_.clear();
    strings_.clear();
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    std::filesystem::path aside = file_;
    aside += ".damaged-" + std::to_string(stamp);
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    Log::Error("The settings file " + file_.string() + " is damaged" +
               (json.ok() ? "" : " (" + json.message() + ")") + "; it was kept as " +
               aside.string() + " and the settings start empty");
  }
}

int SettingsStore::GetInt(std::string_view key) const {
  auto it = ints_.find(key);
  return it == ints_.end() ? 0 : it->second;
}

void SettingsStore::SetInt(std::string_view key, int value) {
  strings_.erase(std::string(key));
  ints_[std::string(key)] = value;
}

std::string SettingsStore::GetString(std::string_view key) const {
  auto it = strings_.find(key);
  return it == strings_.end() ? std::string() : it->second;
}

void SettingsStore::SetString(std::string_view key, std::string value) {
  ints_.erase(std::string(key));
  strings_[std::string(key)] = std::move(value);
}

bool SettingsStore::HasKey(std::string_view key) const {
  return ints_.count(key) || strings_.count(key);
}

Status SettingsStore::Save() {
  if (file_.empty()) return Ok();
  Json json = Json::MakeObject();
  for (const auto& [key, value] : ints_) json.Set(key, Json(value));
  for (const auto& [key, value] : strings_) json.Set(key, Json(value));
  std::error_code ec;
  // A failure here shows up as the open error below.
  std::filesystem::create_directories(file_.parent_path(), ec);
  std::filesystem::path temp = file_;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"cannot write " + temp.string() + ": " + std::strerror(errno)};
  Status written = WriteAll(fd, json.Dump() + "\n");
  // Flushed before the rename, since otherwise a crash could leave the final name on incomplete
  // data.
  if (written.ok() && ::fsync(fd) != 0) written = Error{std::string("fsync failed: ") + std::strerror(errno)};
  ::close(fd);
  if (!written.ok()) {
    std::filesystem::remove(temp, ec);
    return Error{"cannot save settings to " + file_.string() + ": " + written.message()};
  }
  if (::rename(temp.c_str(), file_.c_str()) != 0) {
    return Error{"cannot save settings to " + file_.string() + ": " + std::strerror(errno)};
  }
  // The rename is a change to the directory, so that is flushed too; the new file is already in
  // place by now, so a failure here is not reported.
  int dir = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Ok();
}

}  // namespace gh
