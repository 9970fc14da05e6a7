#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace veq::logging {

// A machine without a file system: every operation fails, so a log switched on ends in the
// fatal screen rather than writing nowhere.
class NoFiles final : public platform::Files {
 public:
  platform::Result<std::unique_ptr<platform::File>> Open(std::string_view path,
                                                         platform::OpenMode) override {
    return Failure(path);
  }
  platform::EntryKind Kind(std::string_view) override { return platform::EntryKind::Missing; }
  platform::Result<void> Rename(std::string_view from, std::string_view) override {
    return Failure(from);
  }
  platform::Result<void> Remove(std::string_view path) override { return Failure(path); }
  platform::Result<std::vector<platform::DirEntry>> List(std::string_view directory,
                                                         std::string_view) override {
    return Failure(directory);
  }

 private:
  static platform::Error Failure(std::string_view path) {
    return platform::Error{ENODEV, std::string(path) + ": No file system"};
  }
};

}  // namespace veq::logging
