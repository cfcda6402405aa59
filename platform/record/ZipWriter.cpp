/*
 * Collects entries in a libzip archive and produces the file in one step at the end. Until
 * Finish(), libzip only notes what to add, so the data behind each entry must stay available. A
 * non-null archive_ means the writer is still open; Finish() and Discard() clear it, after which
 * adding or finishing again fails.
 */
#include "platform/record/ZipWriter.h"

#include <zip.h>

#include "platform/core/Log.h"

namespace gh {

namespace {

RecordFailure Failed() { return {RecordErrorCode::Internal, "The zip could not be written"}; }

}  // namespace

// part_ is built from file_, not from the moved parameter, so file_ must stay declared first.
ZipWriter::ZipWriter(std::filesystem::path file, struct zip* archive)
    : file_(std::move(file)), part_(file_.string() + ".part"), archive_(archive) {}

std::unique_ptr<ZipWriter> ZipWriter::Create(const std::filesystem::path& file,
                                             RecordFailure* failure) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    *failure = {RecordErrorCode::Conflict, "A zip of that name already exists"};
    return nullptr;
  }
  const std::filesystem::path part = file.string() + ".part";
  // A .part file left by an earlier run would make ZIP_EXCL refuse to open.
  std::filesystem::remove(part, ec);
  int error = 0;
  zip_t* archive = zip_open(part.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!archive) {
    Log::Error("Zip: cannot create " + part.string() + " (libzip error " + std::to_string(error) + ")");
    *failure = {RecordErrorCode::Unavailable, "The zip cannot be made"};
    return nullptr;
  }
  return std::unique_ptr<ZipWriter>(new ZipWriter(file, archive));
}

ZipWriter::~ZipWriter() { Discard(); }

// Does nothing once archive_ is null, so the destructor can call it after a finished or failed
// write.
void ZipWriter::Discard() {
  if (!archive_) return;
  zip_discard(archive_);
  archive_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(part_, ec);
}

RecordStatus ZipWriter::Added(long long index, std::string_view name, bool compress) {
  if (index < 0) {
    Log::Error("Zip: entry " + std::string(name) + ": " + zip_strerror(archive_));
    return Failed();
  }
  zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index),
                           compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  return std::nullopt;
}

RecordStatus ZipWriter::Add(std::string_view name, std::string bytes, bool compress) {
  if (!archive_) return Failed();
  // libzip reads these bytes only in zip_close(). Each string has its own allocation because a
  // growing vector would move the strings, and short ones keep their characters inside the object.
  buffers_.push_back(std::make_unique<std::string>(std::move(bytes)));
  const std::string& kept = *buffers_.back();
  zip_source_t* src = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
  const std::string entry(name);
  const zip_int64_t index = src ? zip_file_add(archive_, entry.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
  // zip_file_add() takes over the source only when it succeeds; on failure it is still ours to
  // free.
  if (index < 0 && src) zip_source_free(src);
  return Added(index, name, compress);
}

RecordStatus ZipWriter::AddFile(std::string_view name, const std::filesystem::path& source,
                                bool compress) {
  if (!archive_) return Failed();
  // Offset 0 and length -1 mean the whole file, which must stay in place until Finish().
  zip_source_t* src = zip_source_file(archive_, source.c_str(), 0, -1);
  const std::string entry(name);
  const zip_int64_t index = src ? zip_file_add(archive_, entry.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
  if (index < 0 && src) zip_source_free(src);
  return Added(index, name, compress);
}

RecordStatus ZipWriter::Finish() {
  if (!archive_) return Failed();
  // The compressing and writing happen here. On success zip_close() frees the archive; on failure
  // it stays open, so its error is read first and Discard() then frees it. For an archive without
  // entries libzip writes no file, and the rename below fails.
  if (zip_close(archive_) != 0) {
    const int sys = zip_error_code_system(zip_get_error(archive_));
    Log::Error("Zip: cannot write " + part_.string() + ": " + zip_strerror(archive_));
    Discard();
    return RecordFailure{CodeForWriteErrno(sys), "The zip could not be written"};
  }
  archive_ = nullptr;
  buffers_.clear();
  std::error_code ec;
  // The .part file is in the same folder, so the rename puts a complete zip under the final name
  // in one step.
  std::filesystem::rename(part_, file_, ec);
  if (ec) {
    Log::Error("Zip: cannot move " + part_.string() + " into place: " + ec.message());
    std::filesystem::remove(part_, ec);
    return Failed();
  }
  return std::nullopt;
}

}  // namespace gh
