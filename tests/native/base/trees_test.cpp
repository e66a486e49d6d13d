#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/trees.h"
#include "support/temp_folder.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A project's simulations folder with one run, and a user's folder beside it that a link may
// lead to: whatever is removed, the user's files stay.
struct Planted {
  TempFolder temp;
  fs::path simulations = temp / "project/simulations";
  fs::path run = simulations / "P/sweep/X1";
  fs::path user = temp / "user";

  Planted() {
    write(run / "utPelmin.txt", "run");
    write(user / "plates.csv", "the user's own");
    write(user / "deep/notes.txt", "also the user's");
  }
  void expect_user_untouched() const {
    EXPECT_EQ(read(user / "plates.csv"), "the user's own");
    EXPECT_EQ(read(user / "deep/notes.txt"), "also the user's");
  }
};

TEST(RemoveTree, RemovesALinkAsALinkWhereverItIsPlanted) {
  struct Case {
    const char* where;
    fs::path (*link)(const Planted&); // where the link is planted, in the place of what was there
    fs::path (*removed)(const Planted&);
  };
  const Case cases[] = {
      {"in place of the run folder", [](const Planted& p) { return p.run; },
       [](const Planted& p) { return p.run; }},
      {"in place of the sweep folder", [](const Planted& p) { return p.run.parent_path(); },
       [](const Planted& p) { return p.run.parent_path(); }},
      {"in place of a folder inside the run", [](const Planted& p) { return p.run / "sub"; },
       [](const Planted& p) { return p.run; }},
      {"in place of a file inside the run", [](const Planted& p) { return p.run / "utPelmin-A.dat"; },
       [](const Planted& p) { return p.run; }},
      {"in the sweep folder beside its runs", [](const Planted& p) { return p.run.parent_path() / "X2"; },
       [](const Planted& p) { return p.run.parent_path(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Planted p;
    const fs::path link = c.link(p);
    fs::remove_all(link);
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(link.filename() == "utPelmin-A.dat" ? p.user / "plates.csv" : p.user, link);
    ASSERT_TRUE(remove_tree(c.removed(p).string()).ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.removed(p))));
    EXPECT_TRUE(fs::exists(p.simulations / "P"));
    p.expect_user_untouched();
  }
}

TEST(RemoveTree, AFolderSwappedForALinkDuringTheWalkIsNotEntered) {
  // Many folders, each swapped for a link to the user's folder while the removal walks: at
  // whatever moment the swap comes, the removal never reaches the user's files.
  Planted p;
  const fs::path sweep = p.run.parent_path();
  constexpr int folders = 200;
  for (int k = 0; k < folders; ++k)
    for (int f = 0; f < 5; ++f)
      write(sweep / ("R" + std::to_string(k)) / ("f" + std::to_string(f)), "x");
  std::atomic<bool> done = false;
  std::thread swapper([&] {
    for (int k = 0; k < folders && !done; ++k) {
      const fs::path folder = sweep / ("R" + std::to_string(k));
      const fs::path aside = p.temp / ("aside" + std::to_string(k));
      std::error_code ec;
      fs::rename(folder, aside, ec);
      if (!ec) fs::create_directory_symlink(p.user, folder, ec);
    }
  });
  const auto removed = remove_tree(sweep.string());
  done = true;
  swapper.join();
  // A removal that met a name taken away under it may fail; the user's files stay in any case.
  if (removed.ok()) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(sweep)));
  }
  p.expect_user_untouched();
}

TEST(RemoveTree, FailsOnAMissingPathNamingIt) {
  TempFolder temp;
  const auto removed = remove_tree((temp / "gone").string());
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), "cannot remove " + (temp / "gone").string() + ": No such file or directory");
}

TEST(WithinRoot, ALinkOnTheWayOrAtThePathIsRefusedAndNothingIsMadeOrRemoved) {
  struct Case {
    const char* link; // below the simulations folder, leading to the user's folder
    const char* path; // what is made or removed, below the simulations folder
  };
  const Case cases[] = {
      {"P/sweep", "P/sweep/X2"}, // the sweep folder swapped for a link mid-run
      {"P", "P/sweep/X2"},       // the project's own folder
      {"P/sweep/X1", "P/sweep/X1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    Planted p;
    fs::remove_all(p.simulations / c.link);
    fs::create_directory_symlink(p.user, p.simulations / c.link);
    const std::string root = p.simulations.string();
    const std::string path = (p.simulations / c.path).string();
    const auto made = make_folder_within(root, path, true);
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().find("is a symbolic link"), std::string::npos) << made.error();
    for (const bool recursive : {false, true}) {
      const auto removed = remove_within(root, path, recursive);
      ASSERT_FALSE(removed.ok());
      EXPECT_NE(removed.error().find("is a symbolic link"), std::string::npos) << removed.error();
    }
    EXPECT_TRUE(fs::is_symlink(p.simulations / c.link));
    EXPECT_EQ(std::distance(fs::directory_iterator(p.user), fs::directory_iterator()), 2);
    p.expect_user_untouched();
  }
}

TEST(WithinRoot, MakesAndRemovesRealFoldersBelowTheRoot) {
  Planted p;
  const std::string root = p.simulations.string();
  const fs::path batch = p.simulations / "P/other";
  ASSERT_TRUE(make_folder_within(root, (batch / "X1").string(), true).ok());
  EXPECT_TRUE(fs::is_directory(batch / "X1"));
  // Without parents the folder must be new, as a run's own folder is.
  EXPECT_FALSE(make_folder_within(root, (batch / "X1").string(), false).ok());
  EXPECT_TRUE(make_folder_within(root, (batch / "X1").string(), true).ok());
  // Not recursive: only an empty folder goes.
  EXPECT_FALSE(remove_within(root, p.run.parent_path().string(), false).ok());
  EXPECT_TRUE(fs::exists(p.run / "utPelmin.txt"));
  ASSERT_TRUE(remove_within(root, (p.run / "utPelmin.txt").string(), false).ok());
  ASSERT_TRUE(remove_within(root, p.run.parent_path().string(), true).ok());
  EXPECT_FALSE(fs::exists(p.run.parent_path()));
  ASSERT_TRUE(remove_within(root, (batch / "X1").string(), false).ok());
}

TEST(WithinRoot, RefusesAPathThatIsNotBelowTheRoot) {
  Planted p;
  const std::string root = p.simulations.string();
  for (const std::string& path :
       {p.user.string(), root, root + "/../../user", root + "x/P", root + "/P/./sweep"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(make_folder_within(root, path, true).ok());
    EXPECT_FALSE(remove_within(root, path, true).ok());
  }
  p.expect_user_untouched();
  EXPECT_TRUE(fs::exists(p.run / "utPelmin.txt"));
}

} // namespace
} // namespace kv::test
