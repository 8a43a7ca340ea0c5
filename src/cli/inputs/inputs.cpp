#include "inputs/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "inputs/glob.h"
#include "platform/platform.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string utf8_of(const fs::path& path) {
#if defined(_WIN32)
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

// What tells one folder from another however it is reached: the platform's file identity (a
// device and an inode, a volume and a file index on Windows), not its path.
struct Identity {
  std::uint64_t device, file;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const fs::path& folder) {
  const platform::Identity id = platform::identify(folder);
  // No index at all (a file system that has none): no identity, so no loop is seen either.
  if (!id.exists || (id.device == 0 && id.file == 0)) return std::nullopt;
  return Identity{id.device, id.file};
}

class Walk {
 public:
  Walk(const Settings& settings, Inputs& inputs) : follow_(settings.follow), inputs_(inputs) {
    for (const std::string& glob : settings.include) include_.emplace_back(glob);
    for (const std::string& glob : settings.include_any_case) include_.emplace_back(glob, true);
    for (const std::string& glob : settings.exclude) exclude_.emplace_back(glob);
  }

  void folder(const std::string& name) {
    const std::optional<Identity> id = identity_of(path_of(name));
    visit(path_of(name), name, "", id);
  }

 private:
  struct Entry {
    std::string name;
    fs::directory_entry entry;
  };
  struct Above {
    Identity id;
    std::string shown;
  };

  // Its name below the folder given, as the globs see it.
  static std::string below(const std::string& relative, const std::string& name) {
    return relative.empty() ? name : relative + "/" + name;
  }

  static std::string joined(const std::string& shown, const std::string& name) {
    const bool ends_in_separator = !shown.empty() && (shown.back() == '/'
#if defined(_WIN32)
                                                      || shown.back() == '\\'
#endif
                                                     );
    return ends_in_separator ? shown + name : shown + "/" + name;
  }

  bool excluded(const std::string& relative, bool is_folder) const {
    return std::any_of(exclude_.begin(), exclude_.end(),
                       [&](const Glob& glob) { return glob.matches(relative, is_folder); });
  }

  bool included(const std::string& relative) const {
    return include_.empty() || std::any_of(include_.begin(), include_.end(), [&](const Glob& glob) {
             return glob.matches(relative, false);
           });
  }

  void cannot_open(const std::string& shown, const std::error_code& error) {
    inputs_.list.push_back({shown, check::Outcome{check::Kind::CannotOpen, 0, error.message()}});
  }

  void visit(const fs::path& path, const std::string& shown, const std::string& relative,
             const std::optional<Identity>& id) {
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(path, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error))
      entries.push_back({utf8_of(it->path().filename()), *it});
    if (error) {
      cannot_open(shown, error);
      return;
    }
    // Byte by byte, files and folders alike, so that every system walks in one order.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    if (id) above_.push_back({*id, shown});
    for (const Entry& e : entries) {
      if (e.name.empty() || e.name.front() == '.') continue;
      const std::string rel = below(relative, e.name);
      const std::string child = joined(shown, e.name);
      switch (kind_of(e.entry)) {
        case Found::File:
          if (included(rel) && !excluded(rel, false)) inputs_.list.push_back({child, {}, true});
          break;
        case Found::Folder:
          if (!excluded(rel, true)) into(e.entry.path(), child, rel);
          break;
        case Found::Other:
          break;
      }
    }
    if (id) above_.pop_back();
  }

  // A folder below, unless it is one the walk is already in: a loop of links.
  void into(const fs::path& path, const std::string& shown, const std::string& relative) {
    const std::optional<Identity> id = identity_of(path);
    if (id) {
      const auto loop = std::find_if(above_.begin(), above_.end(),
                                     [&](const Above& above) { return above.id == *id; });
      if (loop != above_.end()) {
        inputs_.notes.push_back(shown + ": a link to " + loop->shown +
                                ", which holds it; not followed");
        return;
      }
    }
    visit(path, shown, relative, id);
  }

  enum class Found { File, Folder, Other };

  // Regular files and folders, and links to files; links to folders only with --follow. FIFOs,
  // devices and dangling links are no files to check; a link whose target cannot be examined
  // is checked, as its path named would be, and the check says why it cannot read it. The
  // listing's own types (d_type) decide where it has them: no system call for a file or folder.
  Found kind_of(const fs::directory_entry& entry) const {
    std::error_code error;
    const bool link = entry.is_symlink(error);
    if (error) return Found::File;  // the check says why it cannot read it
    if (!link) {
      if (entry.is_regular_file(error) || error) return Found::File;
      if (entry.is_directory(error)) return Found::Folder;
      return error ? Found::File : Found::Other;
    }
    const fs::file_status target = entry.status(error);
    if (error) return target.type() == fs::file_type::not_found ? Found::Other : Found::File;
    if (fs::is_regular_file(target)) return Found::File;
    if (fs::is_directory(target) && follow_) return Found::Folder;
    return Found::Other;
  }

  bool follow_;
  Inputs& inputs_;
  std::vector<Glob> include_, exclude_;
  std::vector<Above> above_;  // the folders the walk is in, the one given first
};

std::FILE* open_list(const std::string& name) {
  if (name == "-") return stdin;
#if defined(_WIN32)
  return ::_wfopen(path_of(name).c_str(), L"rb");
#else
  return std::fopen(name.c_str(), "rb");
#endif
}

// The names of --files-from, or why they cannot be read.
std::string read_list(const Settings& settings, std::vector<std::string>& names) {
  const std::string& name = *settings.files_from;
  const std::string shown = name == "-" ? "standard input" : name;
  errno = 0;
  std::FILE* list = open_list(name);
  if (list == nullptr) return "cannot read the list " + shown + ": " + std::strerror(errno);
  std::string text;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, list)) > 0) text.append(buffer, got);
  const int error = std::ferror(list) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (list != stdin) std::fclose(list);
  if (error != 0) return "cannot read the list " + shown + ": " + std::strerror(error);
  const char end = settings.null_separated ? '\0' : '\n';
  for (std::size_t at = 0; at < text.size();) {
    std::size_t stop = text.find(end, at);
    if (stop == std::string::npos) stop = text.size();
    std::string one = text.substr(at, stop - at);
    if (!settings.null_separated && !one.empty() && one.back() == '\r') one.pop_back();
    if (!one.empty()) names.push_back(std::move(one));  // a blank line names nothing
    at = stop + 1;
  }
  return {};
}

}  // namespace

fs::path path_of(const std::string& utf8) {
#if defined(_WIN32)
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return fs::path(utf8);  // bytes as they are: any name the system allows
#endif
}

Inputs expand(const Settings& settings) {
  Inputs inputs;
  std::vector<std::string> names = settings.files;
  if (settings.files_from) {
    inputs.error = Error(read_list(settings, names));
    if (inputs.error) return inputs;
  }
  // A second read of standard input would find it used up and call it empty.
  const auto stdin_uses =
      std::count(names.begin(), names.end(), "-") + (settings.files_from == "-" ? 1 : 0);
  if (stdin_uses > 1) {
    inputs.error = Error("- (standard input) can be given only once");
    return inputs;
  }
  Walk walk(settings, inputs);
  for (const std::string& name : names) {
    std::error_code error;
    if (name != "-" && fs::is_directory(path_of(name), error)) {
      if (settings.recursive) {
        walk.folder(name);
        inputs.walked = true;
        continue;
      }
      // The answer stays the dialog's; the note says what would check it.
      inputs.notes.push_back("'" + name + "' is a folder; --recursive (-R) checks the files in it");
      inputs.list.push_back({name, {}});
    } else {
      inputs.list.push_back({name, {}});
    }
  }
  return inputs;
}

}  // namespace cli
