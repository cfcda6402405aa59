/*
 * Keeps a set of event indices as lines of digits in a session's folder. Read passes over lines it
 * cannot use, while Write puts down the whole set, so a caller changes stars by reading, editing
 * and writing all of them.
 */
#include "hunts/SessionStars.h"

#include <fstream>
#include <string>

#include "platform/core/Log.h"

namespace gh {

std::set<size_t> SessionStars::Read(const std::filesystem::path& folder) {
  std::set<size_t> stars;
  std::ifstream in(folder / FILE_NAME);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) continue;
    // At most nine digits, so the largest value is 999999999, which fits even a 32-bit unsigned
    // long and keeps std::stoul from throwing.
    if (line.size() <= 9) stars.insert(static_cast<size_t>(std::stoul(line)));
  }
  return stars;
}

RecordStatus SessionStars::Write(const std::filesystem::path& folder, const std::set<size_t>& stars) {
  const auto file = folder / FILE_NAME;
  const auto temporary = folder / (std::string(FILE_NAME) + ".new");
  {
    // The inner block closes the stream before the rename, which some platforms refuse for an open
    // file.
    std::ofstream out(temporary, std::ios::trunc);
    for (size_t i : stars) out << i << '\n';
    out.flush();
    if (!out) {
      Log::Error("Stars: cannot write " + temporary.string());
      return RecordFailure{RecordErrorCode::Internal, "The stars could not be saved"};
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, file, ec);
  if (ec) {
    Log::Error("Stars: cannot replace " + file.string() + ": " + ec.message());
    return RecordFailure{RecordErrorCode::Internal, "The stars could not be saved"};
  }
  return std::nullopt;
}

}  // namespace gh
