// Path resolving, containment and safe joins in the host runtime's terms, and their rules.
#include "documents/pathlex.hpp"

#include "morvid/rules/codes.hpp"

#include <array>
#include <vector>

#include "value/hash.hpp"
#include "documents/ident.hpp"
#include "value/js.hpp"
#include "dispatch/rule.hpp"

namespace morvid {

namespace {

constexpr bool is_ascii_alpha(char16_t u) noexcept {
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool is_current_dir_query(std::span<const UnitsView> pieces) {
  return pieces.empty() || (pieces.size() == 1 && (pieces[0].empty() || pieces[0] == u"."));
}

// Joins the collected pieces (gathered last to first) in their original order, each followed
// by `sep`, as the runtime's `${path}${sep}${resolved}` prefixing builds it. Gathering first
// keeps long piece lists linear.
Units join_gathered(const std::vector<UnitsView>& gathered, char16_t sep) {
  std::size_t total = 0;
  for (UnitsView p : gathered) total += p.size() + 1;
  Units out;
  out.reserve(total);
  for (auto it = gathered.rbegin(); it != gathered.rend(); ++it) {
    out.append(*it);
    out.push_back(sep);
  }
  return out;
}

Result<Units> resolve_posix(UnitsView cwd, std::span<const UnitsView> pieces) {
  // The runtime answers the working directory itself, unnormalised, when that is absolute.
  if (is_current_dir_query(pieces) && !cwd.empty() && cwd[0] == u'/') return Units(cwd);
  std::vector<UnitsView> gathered;
  bool absolute = false;
  for (std::size_t k = pieces.size(); k-- > 0 && !absolute;) {
    if (pieces[k].empty()) continue;
    gathered.push_back(pieces[k]);
    absolute = pieces[k][0] == u'/';
  }
  if (!absolute) {
    gathered.push_back(cwd);
    absolute = !cwd.empty() && cwd[0] == u'/';
  }
  Units norm = normalize_string(join_gathered(gathered, u'/'), !absolute, u'/', is_posix_sep);
  if (absolute) return u"/" + norm;
  return norm.empty() ? Units(u".") : norm;
}

// The root of one Windows piece: a drive ("C:", absolute with a separator after it), a share
// ("\\server\share"), a device namespace ("\\.", "\\?") or a single leading separator.
struct Win32Root {
  std::size_t end = 0;
  Units device;
  bool absolute = false;
};

Win32Root win32_root(UnitsView path) {
  Win32Root r;
  const std::size_t len = path.size();
  if (len == 0) return r;
  const char16_t code = path[0];
  if (len == 1) {
    if (is_sep(code)) {
      r.end = 1;
      r.absolute = true;
    }
    return r;
  }
  if (is_sep(code)) {
    r.absolute = true;
    if (!is_sep(path[1])) {
      r.end = 1;
      return r;
    }
    std::size_t j = 2;
    std::size_t last = j;
    while (j < len && !is_sep(path[j])) ++j;
    if (j >= len || j == last) return r;
    const UnitsView first = path.substr(last, j - last);
    last = j;
    while (j < len && is_sep(path[j])) ++j;
    if (j >= len || j == last) return r;
    last = j;
    while (j < len && !is_sep(path[j])) ++j;
    r.device = u"\\\\";
    r.device.append(first);
    if (first != u"." && first != u"?") {
      r.device.push_back(u'\\');
      r.device.append(path.substr(last, j - last));
      r.end = j;
    } else {
      r.end = 4;
    }
  } else if (is_ascii_alpha(code) && path[1] == u':') {
    r.device = Units(path.substr(0, 2));
    r.end = 2;
    if (len > 2 && is_sep(path[2])) {
      r.absolute = true;
      r.end = 3;
    }
  }
  return r;
}

Result<Units> resolve_win32(UnitsView cwd, std::span<const UnitsView> pieces, bool on_windows) {
  Units device;
  Units device_lower;
  bool absolute = false;
  std::vector<UnitsView> gathered;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(pieces.size());
  for (std::ptrdiff_t i = n - 1; i >= -1; --i) {
    UnitsView path;
    if (i >= 0) {
      path = pieces[static_cast<std::size_t>(i)];
      if (path.empty()) continue;
    } else if (device.empty()) {
      path = cwd;
      // The runtime answers the working directory itself here, with "/" turned into "\" when
      // the host does not run on Windows.
      if (n == 0 || (is_current_dir_query(pieces) && !cwd.empty() && is_sep(cwd[0]))) {
        Units out(cwd);
        if (!on_windows)
          for (char16_t& u : out)
            if (u == u'/') u = u'\\';
        return out;
      }
    } else {
      // Only a drive-relative piece leaves a drive without a root; its directory is known to
      // the host's process alone.
      return Refusal::skip(code::win32_drive_cwd);
    }
    const Win32Root root = win32_root(path);
    if (!root.device.empty()) {
      if (!device.empty()) {
        if (to_lower(root.device) != device_lower) continue;  // another device: not applicable
      } else {
        device = root.device;
        device_lower = to_lower(device);
      }
    }
    if (absolute) {
      if (!device.empty()) break;
    } else {
      gathered.push_back(path.substr(root.end));
      absolute = root.absolute;
      if (absolute && !device.empty()) break;
    }
  }
  Units tail = normalize_string(join_gathered(gathered, u'\\'), !absolute, u'\\', is_sep);
  Units out = device;
  if (absolute) {
    out.push_back(u'\\');
    out += tail;
    return out;
  }
  out += tail;
  return out.empty() ? Units(u".") : out;
}

bool at_or_under(UnitsView path, UnitsView root, char16_t sep) {
  return path == root || (path.size() > root.size() && path.substr(0, root.size()) == root &&
                          path[root.size()] == sep);
}

}  // namespace

bool is_posix_sep(char16_t u) noexcept {
  return u == u'/';
}
bool is_sep(char16_t u) noexcept {
  return u == u'/' || u == u'\\';
}

Units normalize_string(UnitsView path, bool allow_above_root, char16_t separator,
                       bool (*is_separator)(char16_t) noexcept) {
  Units res;
  std::ptrdiff_t last_slash = -1;
  int dots = 0;
  char16_t code = 0;
  const std::ptrdiff_t len = static_cast<std::ptrdiff_t>(path.size());
  for (std::ptrdiff_t i = 0; i <= len; ++i) {
    if (i < len)
      code = path[static_cast<std::size_t>(i)];
    else if (is_separator(code))
      break;
    else
      code = u'/';

    if (is_separator(code)) {
      if (last_slash == i - 1 || dots == 1) {
        // an empty or "." segment
      } else if (dots == 2) {
        // Whether the last kept segment is itself "..". Segments hold no separator, so this is
        // read off the text; tracking the segment's length would need a backward scan per "..",
        // quadratic on a long segment followed by many "x/.." pairs.
        const std::size_t n = res.size();
        const bool ends_up = n >= 2 && res[n - 1] == u'.' && res[n - 2] == u'.' &&
                             (n == 2 || res[n - 3] == separator);
        if (!ends_up) {
          if (n > 2) {
            const std::size_t cut = res.rfind(separator);
            res.resize(cut == Units::npos ? 0 : cut);
            last_slash = i;
            dots = 0;
            continue;
          }
          if (n != 0) {
            res.clear();
            last_slash = i;
            dots = 0;
            continue;
          }
        }
        if (allow_above_root) {
          if (!res.empty()) res.push_back(separator);
          res += u"..";
        }
      } else {
        const std::size_t from = static_cast<std::size_t>(last_slash + 1);
        const std::size_t count = static_cast<std::size_t>(i - last_slash - 1);
        if (!res.empty()) res.push_back(separator);
        res.append(path.substr(from, count));
      }
      last_slash = i;
      dots = 0;
    } else if (code == u'.' && dots != -1) {
      ++dots;
    } else {
      dots = -1;
    }
  }
  return res;
}

Result<Units> resolve(bool win32, UnitsView cwd, std::span<const UnitsView> pieces,
                      bool on_windows) {
  return win32 ? resolve_win32(cwd, pieces, on_windows) : resolve_posix(cwd, pieces);
}

Result<bool> is_lexically_under(bool win32, UnitsView cwd, UnitsView child, UnitsView parent,
                                bool on_windows) {
  MORVID_TRY_INTO(Units c, resolve(win32, cwd, std::array{child}, on_windows));
  MORVID_TRY_INTO(Units p, resolve(win32, cwd, std::array{parent}, on_windows));
  return at_or_under(c, p, win32 ? u'\\' : u'/');
}

Result<std::optional<Units>> safe_join_under(bool win32, UnitsView cwd, UnitsView base,
                                             const JsVal& segments, bool on_windows) {
  MORVID_TRY_INTO(Units root, resolve(win32, cwd, std::array{base}, on_windows));
  const Array* segs = segments.if_array();
  if (!segs) return std::optional<Units>();
  std::vector<UnitsView> pieces;
  pieces.reserve(segs->size() + 1);
  pieces.push_back(root);
  for (const JsVal& s : *segs) {
    if (!is_safe_segment(s, win32)) return std::optional<Units>();
    pieces.push_back(s.as_string());
  }
  MORVID_TRY_INTO(Units joined, resolve(win32, cwd, pieces, on_windows));
  if (!at_or_under(joined, root, win32 ? u'\\' : u'/')) return std::optional<Units>();
  return std::optional<Units>(std::move(joined));
}

Result<PathCtx> path_ctx(const JsVal& v) {
  const Units* platform = get(v, "platform").if_string();
  const Units* cwd = get(v, "cwd").if_string();
  if (!v.is_object() || !platform || !cwd) return Refusal::error(code::bad_ctx);
  const JsVal& on = get(v, "onWindows");
  return PathCtx{*cwd, equals_ascii(*platform, "win32"), on.is_bool() && on.as_bool()};
}

}  // namespace morvid
