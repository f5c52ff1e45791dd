/*
 * Checks staysInside(root, path), which reports whether a path resolves to a place under root. The
 * table sets up links to directories and files inside and outside the root, a relative link, a
 * dangling link and a root reached through a link, plus paths whose directories or root do not
 * exist yet. Each call must succeed; only its boolean answer varies.
 */
#include "support/inside.h"

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace quorva::support {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

TEST(StaysInside, FollowsLinksAboveAndAtThePath) {
  ScratchDir dir;
  fs::create_directories(dir / "root/sub");
  fs::create_directories(dir / "outside");
  test::writeFile(dir / "outside/victim.json", "{}");
  test::writeFile(dir / "root/real.json", "{}");
  fs::create_directory_symlink(dir / "outside", dir / "root/linked");
  fs::create_directory_symlink(dir / "root/sub", dir / "root/alias");
  fs::create_symlink(dir / "outside/victim.json", dir / "root/victim.json");
  fs::create_symlink(dir / "root/real.json", dir / "root/alias.json");
  fs::create_symlink("../outside/victim.json", dir / "root/relative.json");
  // A dangling link has no target to escape to, and the case expects the path to count as inside.
  fs::create_symlink(dir / "nowhere", dir / "root/dangling.json");
  fs::create_directory_symlink(dir / "outside", dir / "rootlink");

  // In the root2 case the sibling shares the root's name as a prefix, so the answer must compare
  // whole path components, not characters.
  struct Case {
    const char* name;
    fs::path root;
    fs::path path;
    bool inside;
  } cases[] = {
      {"plain file", dir / "root", dir / "root/a.css", true},
      {"directories still to be made", dir / "root", dir / "root/x/y/z.css", true},
      {"under a linked directory", dir / "root", dir / "root/linked/evil.css", false},
      {"under a linked directory, deeper and new", dir / "root", dir / "root/linked/new/evil.css", false},
      {"under a link that stays inside", dir / "root", dir / "root/alias/a.css", true},
      {"a link to a file outside", dir / "root", dir / "root/victim.json", false},
      {"a relative link to a file outside", dir / "root", dir / "root/relative.json", false},
      {"a link to a file inside", dir / "root", dir / "root/alias.json", true},
      {"a dangling link is replaced, not followed", dir / "root", dir / "root/dangling.json", true},
      {"the root itself reached through a link", dir / "rootlink", dir / "rootlink/a.css", true},
      {"a sibling whose name starts like the root", dir / "root", dir / "root2/a.css", false},
      {"a root still to be made", dir / "new", dir / "new/sub/a.css", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inside = staysInside(c.root, c.path);
    ASSERT_TRUE(inside) << inside.error().message;
    EXPECT_EQ(*inside, c.inside);
  }
}

}  // namespace
}  // namespace quorva::support
