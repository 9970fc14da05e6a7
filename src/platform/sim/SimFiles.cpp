/*
 * An in-memory file system that can be told to fail. A map from normalized path to shared node
 * holds the entries, and each open SimFile keeps both its node and the common state alive, so it
 * goes on working after its path is renamed, replaced or removed. Written bytes pass from the
 * file's buffer to the node's bytes on Flush, and from there to its synced copy on Sync.
 * Operations consult the failure rules before they take effect, whereas the set-up calls such as
 * Put and Link bypass them.
 */
#include "platform/sim/SimFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/NamePattern.h"

namespace veq::platform {

// Several paths may share one node, which is how Link works. An inode of 0 means that no number
// has been given yet.
struct SimFiles::Node {
  EntryKind kind = EntryKind::Regular;
  uint64_t inode = 0;
  std::string bytes;
  // What the last successful Sync kept. Emptying or appending to bytes leaves it alone, so the two
  // differ while written data is not yet synced.
  std::string synced;
  int openCount = 0;
};

struct SimFiles::State {
  struct Rule {
    FileOp op;
    std::string path;
    int code;
  };
  // The sort order matters: Kind finds what lies under a directory with one lower_bound.
  std::map<std::string, std::shared_ptr<Node>, std::less<>> nodes;
  std::vector<Rule> failures;
  std::optional<uint64_t> freeSpace;
  uint64_t lastInode = 0;

  std::optional<Failure> Failing(FileOp op, std::string_view path) const {
    for (const Rule& f : failures) {
      // A rule with an empty path applies to every path, and the first rule that matches decides
      // the error code.
      if (f.op == op && (f.path.empty() || f.path == path)) return ErrorOf(path, f.code);
    }
    return std::nullopt;
  }

  static Failure ErrorOf(std::string_view path, int code) {
    std::string reason(path);
    reason += ": ";
    reason += std::strerror(code);
    return Failure{std::move(reason), code};
  }

  // Appends what fits on the disk.
  Result<void> Store(Node& node, std::string_view path, std::string_view bytes) {
    size_t take = bytes.size();
    // With 10 bytes free, storing 16 keeps the first 10, leaves 0 free and reports ENOSPC; the
    // part that fitted stays in the file.
    if (freeSpace) take = static_cast<size_t>(std::min<uint64_t>(take, *freeSpace));
    node.bytes.append(bytes.substr(0, take));
    if (freeSpace) *freeSpace -= take;
    if (take < bytes.size()) return ErrorOf(path, ENOSPC);
    return {};
  }
};

namespace {

// Gives the form used as map key: "./logs/" becomes "logs", while a lone "/" stays. Inner "." or
// ".." parts are not resolved.
std::string Normal(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return std::string(path);
}

// "logs/a.txt" gives "logs". A name without a slash gives an empty parent, for which Open demands
// no directory.
std::string_view Parent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// One open handle, either for reading or for writing. A reader sees what other handles have
// flushed to the node, but not what they still buffer.
class SimFile final : public File {
 public:
  SimFile(std::shared_ptr<SimFiles::State> state, std::shared_ptr<SimFiles::Node> node,
          std::string path, bool readable)
      : state_(std::move(state)),
        node_(std::move(node)),
        path_(std::move(path)),
        readable_(readable) {
    ++node_->openCount;
  }
  ~SimFile() override {
    // After Close there is nothing left to do. Without it the buffer is still flushed, but an
    // error is lost, so a caller who needs to know must call Close.
    if (open_) {
      (void)Flush();
      --node_->openCount;
    }
  }
  SimFile(const SimFile&) = delete;
  SimFile& operator=(const SimFile&) = delete;

  using File::Write;

  Result<size_t> Read(std::span<uint8_t> buffer) override {
    if (auto e = Check(FileOp::Read)) return *e;
    if (!readable_) return SimFiles::State::ErrorOf(path_, EBADF);
    const std::string& bytes = node_->bytes;
    // At or past the end a read brings 0 bytes and no error, which is also what follows a Seek
    // beyond the end.
    if (position_ >= bytes.size()) return size_t{0};
    const size_t n = std::min(buffer.size(), bytes.size() - static_cast<size_t>(position_));
    std::memcpy(buffer.data(), bytes.data() + position_, n);
    position_ += n;
    return n;
  }

  Result<void> Write(std::span<const uint8_t> bytes) override {
    if (auto e = Check(FileOp::Write)) return *e;
    if (readable_) return SimFiles::State::ErrorOf(path_, EBADF);
    // Bytes that would overfill the buffer push out the older ones first. If that fails, the new
    // bytes are not taken. An error in storing may thus appear in a later Write, or not before
    // Flush, Sync or Close.
    if (buffer_.size() + bytes.size() > kBufferBytes) {
      if (Result<void> flushed = Flush(); !flushed) return flushed;
    }
    buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (buffer_.size() >= kBufferBytes) return Flush();
    return {};
  }

  Result<void> Flush() override {
    // The rule is checked even when nothing is buffered. A failed flush drops the buffer, so the
    // same bytes are not tried again and a later Close does not report them a second time.
    if (auto e = Check(FileOp::Flush)) {
      buffer_.clear();
      return *e;
    }
    if (buffer_.empty()) return {};
    // Files are written from their end only (appended, or emptied at open).
    Result<void> stored = state_->Store(*node_, path_, buffer_);
    buffer_.clear();
    return stored;
  }

  Result<void> Sync() override {
    if (Result<void> flushed = Flush(); !flushed) return flushed;
    // Checked after the flush: a Sync made to fail leaves the new data in bytes but not in synced,
    // as if it had not reached the disk.
    if (auto e = Check(FileOp::Sync)) return *e;
    node_->synced = node_->bytes;
    return {};
  }

  Result<uint64_t> Size() override {
    if (auto e = Check(FileOp::Size)) return *e;
    // Includes the bytes still buffered, so a writer sees its own length without a flush.
    return static_cast<uint64_t>(node_->bytes.size() + buffer_.size());
  }

  Result<void> Seek(uint64_t offset) override {
    if (auto e = Check(FileOp::Seek)) return *e;
    if (Result<void> flushed = Flush(); !flushed) return flushed;
    // Moves only the read position; writes go to the end of the node wherever it stands.
    position_ = offset;
    return {};
  }

  Result<void> Close() override {
    if (!open_) return SimFiles::State::ErrorOf(path_, EBADF);
    // Flush must come before open_ is cleared, since Check refuses a closed file. The file counts
    // as closed even when Flush or the Close rule fails, and the flush error is the one reported.
    Result<void> flushed = Flush();
    open_ = false;
    --node_->openCount;
    if (!flushed) return flushed;
    if (auto e = state_->Failing(FileOp::Close, path_)) return *e;
    return {};
  }

 private:
  std::optional<Failure> Check(FileOp op) const {
    if (!open_) return SimFiles::State::ErrorOf(path_, EBADF);
    return state_->Failing(op, path_);
  }

  std::shared_ptr<SimFiles::State> state_;
  std::shared_ptr<SimFiles::Node> node_;
  std::string path_;
  bool readable_;
  bool open_ = true;
  uint64_t position_ = 0;
  std::string buffer_;
};

}  // namespace

SimFiles::SimFiles() : state_(std::make_shared<State>()) {}
SimFiles::~SimFiles() = default;

Result<std::unique_ptr<File>> SimFiles::Open(std::string_view path, OpenMode mode) {
  const std::string name = Normal(path);
  // Rules come first, so an Open can be made to fail whether or not the path exists.
  if (auto e = state_->Failing(FileOp::Open, name)) return *e;
  auto it = state_->nodes.find(name);
  if (it != state_->nodes.end()) {
    switch (it->second->kind) {
      case EntryKind::Regular:
        break;
      case EntryKind::Directory:
        return State::ErrorOf(name, EISDIR);
      case EntryKind::Missing:
      case EntryKind::Other:
        return Failure{name + ": Not a regular file", EINVAL};
    }
  }
  switch (mode) {
    case OpenMode::Read:
      if (it == state_->nodes.end()) return State::ErrorOf(name, ENOENT);
      break;
    case OpenMode::Append:
    case OpenMode::Write: {
      const std::string_view parent = Parent(name);
      // Kind also accepts a directory that exists only through the entries below it, so a parent
      // need not have been added.
      if (!parent.empty() && Kind(parent) != EntryKind::Directory) {
        return State::ErrorOf(name, ENOENT);
      }
      if (it == state_->nodes.end()) {
        it = state_->nodes.emplace(name, std::make_shared<Node>()).first;
      } else if (mode == OpenMode::Write) {
        // Every path linked to this node is emptied with it, while synced keeps the old contents
        // until the next Sync.
        it->second->bytes.clear();
      }
      break;
    }
  }
  return std::unique_ptr<File>(
      std::make_unique<SimFile>(state_, it->second, name, mode == OpenMode::Read));
}

EntryKind SimFiles::Kind(std::string_view path) {
  const std::string name = Normal(path);
  if (name.empty() || name == ".") return EntryKind::Directory;
  auto it = state_->nodes.find(name);
  if (it != state_->nodes.end()) return it->second->kind;
  // A directory that holds something exists without having been added.
  const std::string prefix = name + "/";
  // If any path starts with the prefix, the first key not less than it does. For "a", the search
  // for "a/" passes over "a.txt" and finds "a/b".
  auto below = state_->nodes.lower_bound(prefix);
  if (below != state_->nodes.end() && below->first.starts_with(prefix)) {
    return EntryKind::Directory;
  }
  return EntryKind::Missing;
}

// The number belongs to the node, so linked paths share it and Rename keeps it, while Put and
// Replace bring a new one. A directory that exists only through its contents has no node and so no
// identity.
std::optional<FileId> SimFiles::Identity(std::string_view path) {
  auto it = state_->nodes.find(Normal(path));
  if (it == state_->nodes.end()) return std::nullopt;
  // Numbered when first asked, so that every node has its own.
  if (it->second->inode == 0) it->second->inode = ++state_->lastInode;
  return FileId{1, it->second->inode};
}

// Writes a temporary file beside the target and renames it into place, so a failure before the
// rename leaves the old contents whole. "logs/a.txt" goes through "logs/.a.txt.new", and failure
// rules for the steps are matched against that path, not the target's.
Result<void> SimFiles::Replace(std::string_view path, std::span<const uint8_t> bytes) {
  const std::string name = Normal(path);
  switch (Kind(name)) {
    case EntryKind::Missing:
    case EntryKind::Regular:
      break;
    case EntryKind::Directory:
      return State::ErrorOf(name, EISDIR);
    case EntryKind::Other:
      return Failure{name + ": Not a regular file", EINVAL};
  }
  const std::string_view parent = Parent(name);
  const std::string_view base =
      std::string_view(name).substr(parent.empty() ? 0 : parent.size() + 1);
  const std::string temp = (parent.empty() ? std::string() : std::string(parent) + "/") + "." +
                           std::string(base) + ".new";
  Result<std::unique_ptr<File>> file = Open(temp, OpenMode::Write);
  if (!file) return file.failure();
  Result<void> done = (*file)->Write(bytes);
  if (done) done = (*file)->Sync();
  // Close runs even after a failed write, to release the handle, but its error counts only when
  // nothing failed earlier.
  Result<void> closed = (*file)->Close();
  if (done && !closed) done = closed;
  if (done) done = Rename(temp, name);
  // The result is ignored so that the caller gets the error that stopped the replacement.
  if (!done) (void)Remove(temp);
  return done;
}

Result<void> SimFiles::Rename(std::string_view from, std::string_view to) {
  const std::string source = Normal(from);
  const std::string target = Normal(to);
  if (auto e = state_->Failing(FileOp::Rename, source)) return *e;
  auto it = state_->nodes.find(source);
  if (it == state_->nodes.end()) return State::ErrorOf(source, ENOENT);
  if (Kind(target) == EntryKind::Directory) return State::ErrorOf(target, EISDIR);
  // The node is taken out before erase invalidates the iterator. Since the erase comes before the
  // insertion, renaming a file to itself keeps it.
  std::shared_ptr<Node> node = it->second;
  state_->nodes.erase(it);
  state_->nodes[target] = std::move(node);
  return {};
}

Result<void> SimFiles::Remove(std::string_view path) {
  const std::string name = Normal(path);
  if (auto e = state_->Failing(FileOp::Remove, name)) return *e;
  auto it = state_->nodes.find(name);
  if (it == state_->nodes.end()) return State::ErrorOf(name, ENOENT);
  if (it->second->kind == EntryKind::Directory) return State::ErrorOf(name, EISDIR);
  // Drops only this path's hold on the node; linked paths and open files keep theirs.
  state_->nodes.erase(it);
  return {};
}

Result<std::vector<DirEntry>> SimFiles::List(std::string_view directory, std::string_view pattern) {
  std::string dir = Normal(directory);
  if (dir == ".") dir.clear();
  if (auto e = state_->Failing(FileOp::List, dir)) return *e;
  if (Kind(dir) != EntryKind::Directory) {
    return State::ErrorOf(dir, Kind(dir) == EntryKind::Missing ? ENOENT : ENOTDIR);
  }
  const std::string prefix = dir.empty() ? std::string() : dir + "/";
  // The map sorts the names and merges repeats: "logs/old/1" and "logs/old/2" give "old" once when
  // "logs" is listed.
  std::map<std::string, EntryKind> found;
  for (const auto& [path, node] : state_->nodes) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    const size_t slash = rest.find('/');
    // A file further down makes its first directory an entry here.
    const std::string name(rest.substr(0, slash));
    const EntryKind kind = slash == std::string_view::npos ? node->kind : EntryKind::Directory;
    if (NamePattern::Matches(pattern, name)) found.emplace(name, kind);
  }
  std::vector<DirEntry> entries;
  for (const auto& [name, kind] : found) entries.push_back(DirEntry{name, kind});
  return entries;
}

// Makes a new node that counts as synced already, without using up free space. Files open on the
// former node keep its contents.
void SimFiles::Put(std::string_view path, std::string_view bytes) {
  auto node = std::make_shared<Node>();
  node->bytes = std::string(bytes);
  node->synced = node->bytes;
  state_->nodes[Normal(path)] = std::move(node);
}

void SimFiles::Link(std::string_view path, std::string_view existing) {
  // Linking to a path that has no node does nothing.
  auto it = state_->nodes.find(Normal(existing));
  if (it != state_->nodes.end()) state_->nodes[Normal(path)] = it->second;
}

void SimFiles::AddDirectory(std::string_view path) {
  auto node = std::make_shared<Node>();
  node->kind = EntryKind::Directory;
  state_->nodes[Normal(path)] = std::move(node);
}

void SimFiles::AddOther(std::string_view path) {
  auto node = std::make_shared<Node>();
  node->kind = EntryKind::Other;
  state_->nodes[Normal(path)] = std::move(node);
}

// Rules add up and stay until ClearFailures; an earlier one wins over a later one for the same
// operation and path.
void SimFiles::Fail(FileOp op, std::string_view path, int code) {
  state_->failures.push_back(State::Rule{op, Normal(path), code});
}

void SimFiles::ClearFailures() {
  state_->failures.clear();
}

// No value means unlimited space. Only storing lowers the figure, and removing or emptying files
// gives nothing back.
void SimFiles::SetFreeSpace(std::optional<uint64_t> bytes) {
  state_->freeSpace = bytes;
}

// Shows what has been flushed; bytes still in an open file's buffer are not in it.
std::optional<std::string> SimFiles::Contents(std::string_view path) const {
  auto it = state_->nodes.find(Normal(path));
  if (it == state_->nodes.end() || it->second->kind != EntryKind::Regular) return std::nullopt;
  return it->second->bytes;
}

std::optional<std::string> SimFiles::SyncedContents(std::string_view path) const {
  auto it = state_->nodes.find(Normal(path));
  if (it == state_->nodes.end() || it->second->kind != EntryKind::Regular) return std::nullopt;
  return it->second->synced;
}

// Counts the handles on the node now at this path, so linked paths give the same number and a
// removed path gives 0 even while a file on it is open.
int SimFiles::OpenCount(std::string_view path) const {
  auto it = state_->nodes.find(Normal(path));
  return it == state_->nodes.end() ? 0 : it->second->openCount;
}

}  // namespace veq::platform
