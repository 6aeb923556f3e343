// Software projects: repositories with their .git folders, source trees in
// several languages, and the trees package managers and build tools leave
// around them (node_modules, site-packages, target/, build/, caches).
#include <string>
#include <vector>

#include "kinds.h"
#include "words.h"

namespace corpus {

// The returned kind owns its copy of `f`, so a temporary lambda can be passed in and the kind can
// be stored in a Child and run later. Spending the budget exactly is left to Gen::flat, which
// makes one entry per unit; `f` must therefore make exactly one entry per call.
Kind flatOf(FileFn f) {
  return [f = std::move(f)](Gen &g, Dir &d, uint64_t budget) { g.flat(d, budget, f); };
}

// Holds a reference to `shape` rather than a copy, so the Shape must outlive every use of the
// kind. The callers here pass function-local statics (pycacheShape, refShape, objectShape); a
// Shape built on the stack or as a temporary would dangle.
Kind shaped(const Shape &shape) {
  return [&shape](Gen &g, Dir &d, uint64_t budget) { g.fill(d, budget, shape); };
}

// Sets the language on the folder being filled before `k` runs, because kSrc reads it from there.
// That Dir belongs to the new child folder, so a repository can put web pages in docs and shell
// scripts in scripts while its own `lang` stays as it was.
Kind inLang(Lang lang, Kind k) {
  return [lang, k = std::move(k)](Gen &g, Dir &d, uint64_t budget) {
    d.lang = lang;
    k(g, d, budget);
  };
}

namespace {

// A file named `name` with a size that suits it.
void sized(Gen &g, Dir &d, std::string name) {
  // Worked out before the call because the order in which arguments are evaluated is not fixed:
  // inside the call, sizeFor could read a name that had already been moved from.
  const uint64_t size = sizeFor(g.rng, name);
  g.file(d, std::move(name), size);
}

// ---- Source trees ------------------------------------------------------------

std::string sourceName(Gen &g, Dir &d) {
  // Chooses a name by the folder's language alone; the caller derives the size from the extension.
  // A folder with no language falls out of the switch and gets .txt names, so a kind that wants
  // source files must have `lang` set before it reaches kSrc.
  Rng &r = g.rng;
  switch (d.lang) {
    case Lang::C:
      if (r.chance(1, 25)) return "Makefile";
      return ident(r, Case::Snake, 2) + (r.chance(2, 5) ? ".h" : ".c");
    case Lang::Cpp: {
      if (r.chance(1, 30)) return "CMakeLists.txt";
      const bool pascal = (d.salt & 1) != 0;  // one naming habit per folder
      std::string stem = ident(r, pascal ? Case::Pascal : Case::Snake, 3);
      // One draw from 0 to 9 is cut into bands: 0-3 give .cpp, 4-6 .h, 7 .hpp, 8 .cc and 9 a test
      // file, so 40, 30, 10, 10 and 10 percent. The Js, Ts and Web cases below use the same
      // scheme, and their bounds must stay in ascending order because the first match wins.
      const uint64_t k = r.below(10);
      if (k < 4) return stem + ".cpp";
      if (k < 7) return stem + ".h";
      if (k < 8) return stem + ".hpp";
      if (k < 9) return stem + ".cc";
      return stem + (pascal ? "Test.cpp" : "_test.cpp");
    }
    case Lang::Rust:
      if (r.chance(1, 12)) return "mod.rs";
      return ident(r, Case::Snake, 2) + ".rs";
    case Lang::Python:
      if (r.chance(1, 8)) return "__init__.py";
      if (r.chance(1, 8)) return "test_" + ident(r, Case::Snake, 2) + ".py";
      return ident(r, Case::Snake, 3) + ".py";
    case Lang::Js: {
      const uint64_t k = r.below(12);
      if (k == 0) return "index.js";
      if (k < 7) return ident(r, Case::Camel, 2) + ".js";
      if (k < 8) return ident(r, Case::Camel, 2) + ".test.js";
      if (k < 9) return ident(r, Case::Kebab, 2) + ".mjs";
      if (k < 10) return ident(r, Case::Camel, 2) + ".js.map";
      if (k < 11) return ident(r, Case::Camel, 2) + ".d.ts";
      return ident(r, Case::Pascal, 2) + ".jsx";
    }
    case Lang::Ts: {
      const uint64_t k = r.below(10);
      if (k == 0) return "index.ts";
      if (k < 5) return ident(r, Case::Camel, 2) + ".ts";
      if (k < 8) return ident(r, Case::Pascal, 2) + ".tsx";
      if (k < 9) return ident(r, Case::Camel, 2) + ".test.ts";
      return ident(r, Case::Kebab, 2) + ".module.css";
    }
    case Lang::Go:
      if (r.chance(1, 20)) return "doc.go";
      return ident(r, Case::Snake, 2) + (r.chance(1, 4) ? "_test.go" : ".go");
    case Lang::Java:
      return ident(r, Case::Pascal, 3) + (r.chance(1, 6) ? "Test.java" : ".java");
    case Lang::Shell:
      return ident(r, Case::Kebab, 2) + (r.chance(1, 5) ? ".py" : ".sh");
    case Lang::Web: {
      const uint64_t k = r.below(8);
      if (k < 2) return ident(r, Case::Kebab, 2) + ".html";
      if (k < 4) return ident(r, Case::Kebab, 2) + ".css";
      if (k < 6) return ident(r, Case::Kebab, 2) + ".js";
      if (k < 7) return ident(r, Case::Kebab, 2) + ".svg";
      return ident(r, Case::Kebab, 2) + ".png";
    }
    case Lang::None:
      break;
  }
  return ident(r, Case::Snake, 2) + ".txt";
}

// The file function of sourceShape. About one file in 150 ignores the language; the others get
// their name from sourceName, and both ways go through `sized` and so make exactly one entry.
void sourceFile(Gen &g, Dir &d) {
  if (g.rng.chance(1, 150)) {
    // Assets and odds and ends that live among sources.
    static constexpr std::string_view kOdd[] = {"README.md", ".gitkeep", "LICENSE", "logo.svg",
                                                "icon.png", "data.json", "notes.txt", "BUILD"};
    return sized(g, d, std::string(g.rng.pick(kOdd)));
  }
  sized(g, d, sourceName(g, d));
}

void pycacheFile(Gen &g, Dir &d) {
  // cpython-311 is listed twice so that it comes up in two of five picks.
  static constexpr std::string_view kTags[] = {"cpython-39", "cpython-310", "cpython-311", "cpython-311",
                                               "cpython-312"};
  sized(g, d, ident(g.rng, Case::Snake, 2) + "." + std::string(g.rng.pick(kTags)) + ".pyc");
}

const Shape &pycacheShape() {
  // With 0 levels the shape is flat from its first folder on, which is why it can do without a
  // `sub` function.
  static const Shape s{pycacheFile, nullptr, 8, 0, 0};
  return s;
}

// Names the subfolders of a source tree. An empty kind `{}` makes the child carry on with
// sourceShape; only __pycache__ brings a kind of its own, since it must hold .pyc files and not
// more sources. The tests run from special to general, and each one that fails has already used up
// a random draw, so reordering them changes the tree that a seed gives.
Child sourceSub(Gen &g, Dir &d) {
  Rng &r = g.rng;
  // The test on `nsub` ties the cache folder to a single position in the run of subfolders, so a
  // Python folder gets one chance at it, not one for each subfolder.
  if (d.lang == Lang::Python && d.nsub == 1 && r.chance(2, 3)) return {"__pycache__", shaped(pycacheShape())};
  if ((d.lang == Lang::Js || d.lang == Lang::Ts) && r.chance(1, 15)) return {"__tests__", {}};
  if (r.chance(1, 6)) {
    static constexpr std::string_view kCommon[] = {
        "utils", "internal", "tests", "assets", "fixtures", "testdata", "examples", "detail",
        "impl", "platform", "linux", "win32", "darwin", "generated", "proto", "include", "src",
        "lib", "common", "core", "api", "ui", "components", "hooks", "models", "views"};
    return {std::string(r.pick(kCommon)), {}};
  }
  switch (d.lang) {
    case Lang::Js:
    case Lang::Ts:
      return {ident(r, r.chance(1, 2) ? Case::Camel : Case::Kebab, 2), {}};
    case Lang::Java:
      return {ident(r, Case::Lower, 1), {}};
    case Lang::Go:
      return {ident(r, Case::Lower, 1), {}};
    default:
      return {ident(r, Case::Snake, 2), {}};
  }
}

const Shape &sourceShape() {
  // Typically 8 files and 3 subfolders in a folder, branching for 7 levels and flat below that.
  // `levels` counts from where the kind began, so a kSrc started deep inside a repository still
  // gets its full seven, subject to kMaxDepth.
  static const Shape s{sourceFile, sourceSub, 8, 3, 7};
  return s;
}

}  // namespace

// Fills the folder in the language found in `d.lang`. Callers either set it on this Dir first, as
// kPyPackage does, wrap the kind in inLang, or rely on the value passed down from the project
// folder.
void kSrc(Gen &g, Dir &d, uint64_t budget) { g.fill(d, budget, sourceShape()); }

namespace {

// ---- Git ---------------------------------------------------------------------

void kGitHooks(Gen &g, Dir &d, uint64_t budget) {
  static constexpr std::string_view kHooks[] = {
      "applypatch-msg.sample", "commit-msg.sample", "fsmonitor-watchman.sample", "post-update.sample",
      "pre-applypatch.sample", "pre-commit.sample", "pre-merge-commit.sample", "pre-push.sample",
      "pre-rebase.sample", "pre-receive.sample", "prepare-commit-msg.sample",
      "push-to-checkout.sample", "sendemail-validate.sample", "update.sample"};
  // kGit asks for 14 entries here, the length of the list, so each hook comes out once. A larger
  // budget would start the list again, as every unit has to become an entry.
  for (uint64_t i = 0; i < budget; ++i) sized(g, d, std::string(kHooks[i % std::size(kHooks)]));
}

Child refSub(Gen &g, Dir &d) {
  static constexpr std::string_view kGroups[] = {"feature", "fix", "bugfix", "release", "hotfix", "users",
                                                 "experiment", "dependabot"};
  // `rel` is 0 in the folder where the kind began, so the first level gets group names and deeper
  // levels get made-up ones, giving paths such as heads/feature/<made-up name>.
  if (d.rel >= 1) return {ident(g.rng, Case::Kebab, 2), {}};
  return {std::string(g.rng.pick(kGroups)), {}};
}

void refFile(Gen &g, Dir &d) {
  const uint64_t k = g.rng.below(10);
  // Three of the ten draws give a usual branch name and the other seven a made-up one of up to
  // three words.
  std::string name = k == 0 ? "main" : k == 1 ? "develop" : k == 2 ? "master" : ident(g.rng, Case::Kebab, 3);
  g.file(d, std::move(name), 41);
}

const Shape &refShape() {
  static const Shape s{refFile, refSub, 3, 1, 3};
  return s;
}

void tagFile(Gen &g, Dir &d) { g.file(d, std::string("v") + version(g.rng), 41); }

// Used both for .git/refs and, through kGitLogs, for .git/logs/refs. The weights 3, 4 and 2 split
// what is left once the three folders exist: of 90 units, heads gets 30, remotes 40 and tags 20.
// The folder origin then costs one of the 40.
void kGitRefs(Gen &g, Dir &d, uint64_t budget) {
  g.children(d, budget,
             {{"heads", shaped(refShape()), 3}, {"remotes", [](Gen &g2, Dir &d2, uint64_t b) {
                                                   g2.children(d2, b, {{"origin", shaped(refShape()), 1}});
                                                 }, 4},
              {"tags", flatOf(tagFile), 2}});
}

void kGitLogs(Gen &g, Dir &d, uint64_t budget) {
  // `put` lowers this function's own copy of the budget, so the `children` call below hands out
  // only what remains. With the 3 units kGit reserves, HEAD takes one, refs one, and the last
  // becomes the heads folder.
  g.put(d, budget, "HEAD", g.rng.logUniform(200, 200000));
  g.children(d, budget, {{"refs", kGitRefs, 1}});
}

// Writes whole packs of three files that share one hash. The loop ends because the first `put` of
// a round finds at least one unit and spends it; once the budget reaches 0 the others make
// nothing. A budget of 4 gives one full pack and a lone .idx.
void kGitPacks(Gen &g, Dir &d, uint64_t budget) {
  while (budget > 0) {
    const std::string h = hex(g.rng, 40);
    g.put(d, budget, "pack-" + h + ".idx", g.rng.logUniform(1024, 40 << 20));
    g.put(d, budget, "pack-" + h + ".pack", g.rng.logUniform(10240, 800 << 20));
    g.put(d, budget, "pack-" + h + ".rev", g.rng.logUniform(100, 4 << 20));
  }
}

// 38 digits, because the two-digit name of the enclosing folder supplies the rest of a 40-digit
// hash.
void looseObject(Gen &g, Dir &d) { g.file(d, hex(g.rng, 38), g.rng.logUniform(30, 60000)); }

void kGitObjects(Gen &g, Dir &d, uint64_t budget) {
  std::vector<Child> kids;
  // No weight and a `want` of 1: the folder gets exactly its one file and no share of the rest.
  kids.push_back({"info", flatOf([](Gen &g2, Dir &d2) { g2.file(d2, "packs", 54); }), 0, 1});
  // The `want` is a multiple of three so that kGitPacks ends on a complete pack; it comes to one
  // to four packs.
  kids.push_back({"pack", kGitPacks, 0, 3 * g.rng.range(1, 4)});
  // Loose objects fan out over folders named by the first two hex digits of
  // their hash; an affine walk over 0..255 gives distinct names.
  const uint64_t rest = budget > 2 ? budget - 2 : 0;
  // Four units per folder on average, counting the folder itself, and no more than the 256 names
  // two hex digits allow. A budget of 102 leaves 100 after the info and pack folders and gives 25
  // folders; a budget of 5 leaves 3 and gives none.
  const uint64_t n = std::min<uint64_t>(256, rest / 4);
  // The step is odd and so shares no factor with 256, which is what makes the walk visit all 256
  // values before one repeats. From start 250 with step 7 the names run fa, 01, 08. An even step
  // would come back to the start early and repeat names.
  const uint32_t step = 2 * static_cast<uint32_t>(g.rng.below(128)) + 1;
  const uint32_t start = static_cast<uint32_t>(g.rng.below(256));
  for (uint64_t i = 0; i < n; ++i) {
    // Room for two digits and the terminating zero; the mask below keeps the value within ff. The
    // buffer can be reused on each turn because the Child takes the text into a std::string.
    char name[3];
    std::snprintf(name, sizeof name, "%02x", static_cast<unsigned>((start + i * step) & 0xff));
    kids.push_back({name, flatOf(looseObject), g.rng.logUniform(8, 32)});
  }
  // With no loose folders every weight is 0, and `children` would then give the remainder to its
  // first child, info. A weight on pack, at index 1, sends it there instead. The index depends on
  // the order of the two push_back calls above.
  if (n == 0) kids[1].weight = 1;
  g.children(d, budget, std::move(kids));
}

// Files of the folder itself come first, so a tiny budget still yields HEAD and config. The random
// sizes are drawn even when `put` has nothing left to spend, as arguments are evaluated before the
// call.
void kGit(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, "HEAD", 21);
  g.put(d, budget, "config", g.rng.range(92, 900));
  g.put(d, budget, "description", 73);
  g.put(d, budget, "index", g.rng.logUniform(300, 8 << 20));
  if (g.rng.chance(2, 3)) g.put(d, budget, "packed-refs", g.rng.logUniform(100, 200000));
  if (g.rng.chance(1, 2)) g.put(d, budget, "COMMIT_EDITMSG", g.rng.range(5, 400));
  if (g.rng.chance(1, 2)) g.put(d, budget, "FETCH_HEAD", g.rng.range(90, 3000));
  if (g.rng.chance(1, 3)) g.put(d, budget, "ORIG_HEAD", 41);
  // After the reservations the remainder is split 100 : 2 : 1 between objects, refs and logs, so
  // 1030 units become about 1000, 20 and 10. The `want` of 3 for refs pays for its heads, remotes
  // and tags folders. The folder branches has no kind and would spend nothing, so its weight has
  // to be 0.
  g.children(d, budget,
             {{"objects", kGitObjects, 100},
              {"refs", kGitRefs, 2, 3},
              {"hooks", kGitHooks, 0, 14},
              {"info", flatOf([](Gen &g2, Dir &d2) { g2.file(d2, "exclude", 240); }), 0, 1},
              {"logs", kGitLogs, 1, 3},
              {"branches", {}, 0}});
}

// ---- node_modules ----------------------------------------------------------

std::string npmName(Gen &g, Dir &d) {
  // The first few dozen come from the list of real names in an order of the
  // folder's own (an affine walk), later ones are made up.
  if (d.nsub <= std::size(kPackages)) {
    // The salt decides where in the list the folder starts, and each further package moves 5
    // places on, wrapping at the end of the list.
    const size_t i = (d.salt + static_cast<size_t>(d.nsub) * 5) % std::size(kPackages);
    return std::string(kPackages[i]);
  }
  return ident(g.rng, Case::Kebab, 3);
}

// Declared ahead because packages and node_modules folders contain each other: kNpmPackage may
// nest a node_modules, which is filled with packages again. The recursion runs out because every
// folder on the way costs a unit of the budget.
void kNodeModulesIn(Gen &g, Dir &d, uint64_t budget, bool top);

// Setting the language first makes the kSrc folders below hold JavaScript. The `put` calls are in
// order of importance: a package handed a single unit consists of package.json alone, and those
// with a few more gain a README and a licence before any folder.
void kNpmPackage(Gen &g, Dir &d, uint64_t budget) {
  d.lang = Lang::Js;
  g.put(d, budget, "package.json", g.rng.logUniform(300, 8000));
  if (g.rng.chance(9, 10)) g.put(d, budget, "README.md", g.rng.logUniform(500, 60000));
  if (g.rng.chance(4, 5)) g.put(d, budget, g.rng.chance(1, 4) ? "LICENSE.md" : "LICENSE", 1080);
  if (g.rng.chance(1, 3)) g.put(d, budget, "CHANGELOG.md", g.rng.logUniform(500, 200000));
  if (g.rng.chance(2, 3)) g.put(d, budget, "index.js", g.rng.logUniform(60, 20000));
  if (g.rng.chance(1, 3)) g.put(d, budget, "index.d.ts", g.rng.logUniform(60, 20000));
  static constexpr std::string_view kOut[] = {"lib", "dist", "src", "esm", "cjs", "build", "types", "es"};
  std::vector<Child> kids;
  const uint64_t outs = g.rng.range(1, 3);
  for (uint64_t i = 0; i < outs; ++i) kids.push_back({std::string(g.rng.pick(kOut)), kSrc, g.rng.logUniform(1, 64)});
  // One package in five carries its own dependencies. Passing `false` leaves out the lock file,
  // .bin and .cache, which only the outermost folder has.
  if (g.rng.chance(1, 5))
    kids.push_back({"node_modules", [](Gen &g2, Dir &d2, uint64_t b) { kNodeModulesIn(g2, d2, b, false); }, 16});
  if (g.rng.chance(1, 8)) kids.push_back({"bin", kSrc, 0, 1});
  g.children(d, budget, std::move(kids));
}

void kNpmScope(Gen &g, Dir &d, uint64_t budget) {
  // Aims at 25 entries per package. The lower bound of 1 matters: with fewer than 25 units the
  // division gives 0, and there would be no subfolder to take the budget.
  g.subdirs(d, budget, std::max<uint64_t>(1, budget / 25), [](Gen &g2, Dir &) {
    return Child{ident(g2.rng, Case::Kebab, 2), kNpmPackage};
  });
}

void kNodeBin(Gen &g, Dir &d, uint64_t budget) {
  for (uint64_t i = 0; i < budget; ++i) {
    // Links are not subfolders, so the counter that npmName reads is moved on by hand here.
    ++d.nsub;
    const std::string name = npmName(g, d);
    // The target is relative to .bin, so `..` leads to the sibling package folder. Names come from
    // the salt and counter of .bin itself, so a link may point at a package that does not exist,
    // which Gen::link permits.
    g.link(d, name, "../" + name + "/bin/" + name + ".js");
  }
}

void hashJson(Gen &g, Dir &d) { g.file(d, hex(g.rng, 32) + ".json", g.rng.logUniform(100, 400000)); }

void kNodeCache(Gen &g, Dir &d, uint64_t budget) {
  g.children(d, budget,
             {{"babel-loader", flatOf(hashJson), 6},
              {"terser-webpack-plugin", flatOf(hashJson), 2},
              {"eslint-loader", flatOf(hashJson), 1},
              {".eslintcache", {}, 0}});
}

// Plans the whole list of children before any is made. The package count has to follow from what
// .bin and .cache leave over, so their costs are added up first. `top` marks a project's own
// node_modules as opposed to one nested in a package.
void kNodeModulesIn(Gen &g, Dir &d, uint64_t budget, bool top) {
  std::vector<Child> kids;
  if (top) {
    g.put(d, budget, ".package-lock.json", g.rng.logUniform(20000, 2000000));
    g.put(d, budget, ".yarn-integrity", g.rng.range(300, 3000));
    // The limits are taken from the budget after the two files above. With 3000 units left, .bin
    // wants 75 and .cache 120; the caps of 80 and 1500 keep both small in very large trees. Below
    // 25 units both wants are 0 and the folders stay empty.
    kids.push_back({".bin", kNodeBin, 0, std::min<uint64_t>(budget / 40, 80)});
    kids.push_back({".cache", kNodeCache, 0, std::min<uint64_t>(budget / 25, 1500)});
  }
  uint64_t reserved = 0;
  // The 1 pays for the folder and `want` for its contents. For 3000 units this is 76 + 121 = 197,
  // which leaves 2803 and so 93 packages of about 30 entries each.
  for (const Child &c : kids) reserved += 1 + c.want;
  const uint64_t rest = budget > reserved ? budget - reserved : 0;
  const uint64_t packages = std::max<uint64_t>(1, rest / 30);
  for (uint64_t i = 0; i < packages; ++i) {
    // The folders do not exist yet while the list is drawn up, so the counter is advanced here for
    // npmName. It also moves on for scopes, which therefore skip a place in the name list.
    ++d.nsub;
    if (g.rng.chance(1, 12)) {
      static constexpr std::string_view kScopes[] = {"@types", "@babel", "@eslint", "@jest", "@rollup",
                                                     "@esbuild", "@vitejs", "@angular", "@vue", "@emotion"};
      // A scope holds packages of its own, so its weight starts at 16, where a single package can
      // go as low as 1.
      kids.push_back({std::string(g.rng.pick(kScopes)), kNpmScope, g.rng.logUniform(16, 4096)});
    } else {
      kids.push_back({npmName(g, d), kNpmPackage, g.rng.logUniform(1, 4096)});
    }
  }
  g.children(d, budget, std::move(kids));
}

}  // namespace

void kNodeModules(Gen &g, Dir &d, uint64_t budget) { kNodeModulesIn(g, d, budget, true); }

namespace {

// ---- Python --------------------------------------------------------------------

void kDistInfo(Gen &g, Dir &d, uint64_t budget) {
  static constexpr std::string_view kFiles[] = {"METADATA", "RECORD", "WHEEL", "INSTALLER", "top_level.txt",
                                                "LICENSE", "entry_points.txt", "REQUESTED"};
  // Takes the names in order. kSitePackages reserves four to seven units, fewer than the eight
  // names, so METADATA, RECORD, WHEEL and INSTALLER come first and none repeats.
  for (uint64_t i = 0; i < budget; ++i) sized(g, d, std::string(kFiles[i % std::size(kFiles)]));
}

void kPyPackage(Gen &g, Dir &d, uint64_t budget) {
  d.lang = Lang::Python;
  // The draw starts at 1, the lowest value a logarithmic scale can take here, and subtracting 1
  // then makes empty files possible without wrapping below zero.
  g.put(d, budget, "__init__.py", g.rng.logUniform(1, 4000) - 1);
  kSrc(g, d, budget);
}

}  // namespace

// Packages come in pairs: the code folder and a .dist-info folder of the same name plus a version.
// Only code folders have weight, so the metadata stays at its reserved size. A budget of 700 gives
// 10 pairs: 20 units for folders, 40 to 70 for metadata, and the remaining 610 to 640 for code.
void kSitePackages(Gen &g, Dir &d, uint64_t budget) {
  std::vector<Child> kids;
  const uint64_t n = std::max<uint64_t>(1, budget / 70);
  for (uint64_t i = 0; i < n; ++i) {
    // The first six names are taken from the end of kPackages, so the list must have at least six
    // entries. The name is kept in a variable because both folders of the pair need it.
    const std::string name = i < 6 ? std::string(kPackages[std::size(kPackages) - 1 - i]) : ident(g.rng, Case::Snake, 2);
    kids.push_back({name, kPyPackage, g.rng.logUniform(1, 4096)});
    kids.push_back({name + "-" + version(g.rng) + ".dist-info", kDistInfo, 0, g.rng.range(4, 7)});
  }
  g.children(d, budget, std::move(kids));
}

namespace {

// The three links and six scripts make up the 9 units kVenv reserves. Whatever goes beyond that
// becomes small made-up commands, so the budget is still spent exactly.
void kVenvBin(Gen &g, Dir &d, uint64_t budget) {
  g.putLink(d, budget, "python", "/usr/bin/python3.11");
  g.putLink(d, budget, "python3", "python");
  g.putLink(d, budget, "python3.11", "python");
  for (std::string_view f : {"activate", "activate.csh", "activate.fish", "Activate.ps1", "pip", "pip3"})
    g.put(d, budget, std::string(f), sizeFor(g.rng, "x.sh"));
  while (budget > 0) g.put(d, budget, ident(g.rng, Case::Kebab, 2), g.rng.range(200, 400));
}

// The link lib64 is made before lib exists, which is fine because a link target is not checked.
// All the weight is on lib, where `chain` spends two units on python3.11 and site-packages and
// passes the rest to kSitePackages.
void kVenv(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, "pyvenv.cfg", g.rng.range(70, 300));
  g.putLink(d, budget, "lib64", "lib");
  g.children(d, budget,
             {{"lib", [](Gen &g2, Dir &d2, uint64_t b) {
                 g2.chain(d2, b, {"python3.11", "site-packages"}, kSitePackages);
               }, 1},
              {"bin", kVenvBin, 0, 9},
              {"include", {}, 0}});
}

// ---- Build output -------------------------------------------------------------

void kRustDeps(Gen &g, Dir &d, uint64_t budget) {
  // Each round writes three files for one crate under a shared stem and hash. As in kGitPacks, the
  // last crate may be incomplete when the budget is not a multiple of three.
  while (budget > 0) {
    const std::string crate = ident(g.rng, Case::Snake, 2) + "-" + hex(g.rng, 16);
    g.put(d, budget, "lib" + crate + ".rlib", sizeFor(g.rng, "x.rlib"));
    g.put(d, budget, "lib" + crate + ".rmeta", sizeFor(g.rng, "x.rmeta"));
    g.put(d, budget, crate + ".d", sizeFor(g.rng, "x.d"));
  }
}

void fingerprintFiles(Gen &g, Dir &d) {
  static constexpr std::string_view kNames[] = {"invoked.timestamp", "lib-", "lib-.json", "dep-lib-",
                                                "output-lib-", "build-script-build-script-build"};
  // `seq` counts per folder, so each folder starts with invoked.timestamp and works through the
  // list in order; the seventh file starts it again.
  std::string name(kNames[d.seq++ % std::size(kNames)]);
  // An entry ending in a dash is only a prefix and is completed with a made-up word. The others
  // are used as they stand.
  if (name.back() == '-') name += ident(g.rng, Case::Snake, 1);
  g.file(d, std::move(name), g.rng.range(16, 4000));
}

void kRustProfile(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, ".cargo-lock", 0);
  // One folder per four units: the folder itself and, on average, three files. Both .fingerprint
  // and build use it.
  auto crateDirs = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.subdirs(d2, b, std::max<uint64_t>(1, b / 4), [](Gen &g3, Dir &) {
      return Child{ident(g3.rng, Case::Kebab, 2) + "-" + hex(g3.rng, 16), flatOf(fingerprintFiles)};
    });
  };
  auto incremental = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.subdirs(d2, b, std::max<uint64_t>(1, b / 120), [](Gen &g3, Dir &) {
      return Child{ident(g3.rng, Case::Snake, 2) + "-" + alnum(g3.rng, 13), [](Gen &g4, Dir &d4, uint64_t b4) {
                     g4.children(d4, b4, {{"s-" + alnum(g4.rng, 10) + "-" + alnum(g4.rng, 13), flatOf([](Gen &g5, Dir &d5) {
                                            g5.file(d5, alnum(g5.rng, 8) + ".o", sizeFor(g5.rng, "x.o"));
                                          })}});
                   }};
    });
  };
  g.children(d, budget,
             {{"deps", kRustDeps, 5},
              {".fingerprint", crateDirs, 3},
              {"build", crateDirs, 2},
              {"incremental", incremental, 3},
              {"examples", {}, 0}});
}

void kRustTarget(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, "CACHEDIR.TAG", 177);
  g.put(d, budget, ".rustc_info.json", g.rng.range(1000, 3000));
  // Three quarters of the remainder go to debug and one quarter to release, both laid out by
  // kRustProfile.
  g.children(d, budget, {{"debug", kRustProfile, 3}, {"release", kRustProfile, 1}});
}

void objectFile(Gen &g, Dir &d) {
  // The lowest bit of the salt fixes Pascal or snake case for the whole folder, by the same rule
  // sourceName applies to C++.
  const std::string stem = ident(g.rng, (d.salt & 1) ? Case::Pascal : Case::Snake, 2);
  const char *ext = d.lang == Lang::C ? ".c" : ".cpp";
  if (g.rng.chance(1, 2)) g.file(d, stem + ext + ".o.d", sizeFor(g.rng, "x.d"));
  else g.file(d, stem + ext + ".o", sizeFor(g.rng, "x.o"));
}

const Shape &objectShape() {
  // The subfolders return an empty kind and so carry on with this shape, for three levels, with
  // typically 12 files and 2 subfolders in each.
  static const Shape s{objectFile, [](Gen &g, Dir &) { return Child{ident(g.rng, Case::Snake, 1), {}}; }, 12, 2, 3};
  return s;
}

void kCmakeBuild(Gen &g, Dir &d, uint64_t budget) {
  for (std::string_view f : {"CMakeCache.txt", "build.ninja", "compile_commands.json", ".ninja_log", ".ninja_deps",
                             "cmake_install.cmake"})
    g.put(d, budget, std::string(f), g.rng.logUniform(2000, 4 << 20));
  // One target folder per 60 units. The object names inside depend on the language passed down
  // from the repository: .c for C and .cpp for anything else.
  auto targets = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.subdirs(d2, b, std::max<uint64_t>(1, b / 60), [](Gen &g3, Dir &) {
      return Child{ident(g3.rng, Case::Snake, 2) + ".dir", shaped(objectShape())};
    });
  };
  g.children(d, budget,
             {{"CMakeFiles", targets, 8},
              {"_deps", kSrc, 3},
              {"bin", flatOf([](Gen &g2, Dir &d2) { g2.file(d2, ident(g2.rng, Case::Kebab, 2), sizeFor(g2.rng, "x.so")); }), 1},
              {"lib", flatOf([](Gen &g2, Dir &d2) { g2.file(d2, "lib" + ident(g2.rng, Case::Snake, 2) + ".a", sizeFor(g2.rng, "x.a")); }), 1},
              {"Testing", {}, 0}});
}

void bundleFile(Gen &g, Dir &d) {
  // The hash is drawn before the kind of file is chosen, so all six forms carry one.
  const std::string h = hex(g.rng, 8);
  const uint64_t k = g.rng.below(6);
  std::string name = k == 0   ? "main." + h + ".js"
                     : k == 1 ? std::to_string(g.rng.below(900)) + "." + h + ".chunk.js"
                     : k == 2 ? std::to_string(g.rng.below(900)) + "." + h + ".chunk.js.map"
                     : k == 3 ? "main." + h + ".css"
                     : k == 4 ? ident(g.rng, Case::Kebab, 2) + "." + h + ".svg"
                              : ident(g.rng, Case::Kebab, 2) + "." + h + ".woff2";
  sized(g, d, std::move(name));
}

void kJsDist(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, "index.html", g.rng.range(400, 3000));
  g.put(d, budget, "asset-manifest.json", g.rng.range(400, 30000));
  g.children(d, budget, {{"static", flatOf(bundleFile), 1}});
}

// ---- Java --------------------------------------------------------------------

Kind chainTo(std::vector<std::string> names, Kind k) {
  return [names = std::move(names), k = std::move(k)](Gen &g, Dir &d, uint64_t budget) { g.chain(d, budget, names, k); };
}

void resourceFile(Gen &g, Dir &d) {
  static constexpr std::string_view kRes[] = {".properties", ".xml", ".yml", ".sql", ".json"};
  sized(g, d, ident(g.rng, Case::Kebab, 2) + std::string(g.rng.pick(kRes)));
}

// Maven's layout: the package path com/<org>/<app> under main/java and
// test/java, so Java sources sit five folders below src.
void kJavaSrc(Gen &g, Dir &d, uint64_t budget) {
  static constexpr std::string_view kOrgs[] = {"example", "acme", "initech", "globex", "umbrella", "hooli"};
  // Chosen once and used for both trees, so the tests sit under the same package path as the code
  // they belong to.
  const std::vector<std::string> package{"com", std::string(g.rng.pick(kOrgs)), ident(g.rng, Case::Lower, 1)};
  // The test path includes java because nothing sits beside it. Under main, java has the sibling
  // resources, so there it is a child of its own and the chain starts at com.
  std::vector<std::string> testPath{"java"};
  testPath.insert(testPath.end(), package.begin(), package.end());
  auto main = [package](Gen &g2, Dir &d2, uint64_t b) {
    g2.children(d2, b, {{"java", chainTo(package, kSrc), 8}, {"resources", flatOf(resourceFile), 1}});
  };
  g.children(d, budget, {{"main", main, 4}, {"test", chainTo(testPath, kSrc), 1}});
}

// ---- Repositories ---------------------------------------------------------------

Lang pickLang(Rng &r) {
  // A language's share is the number of times it is listed among the 23 entries: Python has 4,
  // Cpp, Js and Ts have 3 each, Shell and Web 1 each. Lang::None is absent, so this function does
  // not return it.
  static constexpr Lang kMix[] = {Lang::Cpp, Lang::Cpp, Lang::Cpp, Lang::C, Lang::C, Lang::Rust, Lang::Rust,
                                  Lang::Python, Lang::Python, Lang::Python, Lang::Python, Lang::Js, Lang::Js,
                                  Lang::Js, Lang::Ts, Lang::Ts, Lang::Ts, Lang::Go, Lang::Go, Lang::Java,
                                  Lang::Java, Lang::Shell, Lang::Web};
  return r.pick(kMix);
}

std::string repoName(Rng &r) {
  static constexpr std::string_view kKnown[] = {
      "dotfiles", "website", "blog", "thesis", "homework", "advent-of-code-2022", "playground", "sandbox",
      "scratch", "experiments", "old-stuff", "notes", "infra", "deploy", "tools", "scripts", "MyApp",
      "HelloWorld", "client", "backend", "frontend", "api", "monorepo", "linux", "llvm-project"};
  // Cases 3 and 4 both reach the default, so kebab case gets two fifths and each of the other
  // styles one fifth.
  switch (r.below(5)) {
    case 0:
      return std::string(r.pick(kKnown));
    case 1:
      return ident(r, Case::Snake, 2);
    case 2:
      return ident(r, Case::Pascal, 2);
    default:
      return ident(r, Case::Kebab, 2);
  }
}

}  // namespace

// Builds a repository in three steps: pick the language, make the files at the top, then collect
// the folders and hand them to `children` in one call. The language must be set first because the
// kSrc folders inherit it. Weights only count relative to each other, so adding a folder shrinks
// the share of all the others.
void kRepo(Gen &g, Dir &d, uint64_t budget) {
  Rng &r = g.rng;
  d.lang = pickLang(r);
  g.put(d, budget, "README.md", r.logUniform(200, 40000));
  if (r.chance(3, 4)) g.put(d, budget, "LICENSE", r.range(1000, 35000));
  g.put(d, budget, ".gitignore", r.range(20, 4000));
  if (r.chance(1, 3)) g.put(d, budget, ".editorconfig", r.range(100, 800));
  if (r.chance(1, 3)) g.put(d, budget, "CHANGELOG.md", r.logUniform(200, 200000));

  std::vector<Child> kids;
  if (r.chance(19, 20)) kids.push_back({".git", kGit, 22});
  // The 3 reserved units become the workflows folder and two .yml files. With weight 0 this folder
  // does not grow with the repository, and the editor settings and .pytest_cache work the same
  // way.
  if (r.chance(1, 4)) kids.push_back({".github", [](Gen &g2, Dir &d2, uint64_t b) {
                                        g2.children(d2, b, {{"workflows", flatOf([](Gen &g3, Dir &d3) {
                                                               sized(g3, d3, ident(g3.rng, Case::Kebab, 2) + ".yml");
                                                             }), 1}});
                                      }, 0, 3});
  if (r.chance(1, 5)) kids.push_back({r.chance(1, 2) ? ".vscode" : ".idea", flatOf([](Gen &g2, Dir &d2) {
                                        sized(g2, d2, ident(g2.rng, Case::Lower, 1) + ".json");
                                      }), 0, 3});
  switch (d.lang) {
    case Lang::C:
    case Lang::Cpp:
      g.put(d, budget, r.chance(1, 2) ? "CMakeLists.txt" : "Makefile", r.range(300, 20000));
      kids.push_back({"src", kSrc, 30});
      kids.push_back({"include", kSrc, 8});
      kids.push_back({"tests", kSrc, 8});
      if (r.chance(2, 3)) kids.push_back({"build", kCmakeBuild, 25});
      if (r.chance(1, 3)) kids.push_back({"third_party", kSrc, 20});
      break;
    case Lang::Rust:
      g.put(d, budget, "Cargo.toml", r.range(300, 3000));
      g.put(d, budget, "Cargo.lock", r.logUniform(2000, 300000));
      kids.push_back({"src", kSrc, 30});
      kids.push_back({"tests", kSrc, 5});
      kids.push_back({"benches", kSrc, 1});
      if (r.chance(3, 4)) kids.push_back({"target", kRustTarget, 45});
      break;
    case Lang::Python:
      g.put(d, budget, r.chance(1, 2) ? "pyproject.toml" : "setup.py", r.range(300, 5000));
      if (r.chance(1, 2)) g.put(d, budget, "requirements.txt", r.range(20, 2000));
      kids.push_back({ident(r, Case::Snake, 1), kSrc, 30});
      kids.push_back({"tests", kSrc, 8});
      // The weight of 45 lets the virtual environment outgrow the project's own code at 30, as
      // target does for Rust.
      if (r.chance(2, 3)) kids.push_back({r.chance(1, 2) ? ".venv" : "venv", kVenv, 45});
      if (r.chance(1, 3)) kids.push_back({".pytest_cache", flatOf([](Gen &g2, Dir &d2) {
                                            sized(g2, d2, hex(g2.rng, 16));
                                          }), 0, 4});
      if (r.chance(1, 3)) kids.push_back({".mypy_cache", kSrc, 2});
      break;
    case Lang::Js:
    case Lang::Ts:
      g.put(d, budget, "package.json", r.range(400, 6000));
      g.put(d, budget, r.chance(1, 2) ? "package-lock.json" : "yarn.lock", r.logUniform(20000, 2000000));
      if (d.lang == Lang::Ts) g.put(d, budget, "tsconfig.json", r.range(200, 2000));
      kids.push_back({"src", kSrc, 30});
      kids.push_back({"public", inLang(Lang::Web, kSrc), 3});
      // By far the heaviest child. With only .git, src and public beside it the weights add up to
      // 215, so node_modules takes about 74 percent of the remainder.
      if (r.chance(4, 5)) kids.push_back({"node_modules", kNodeModules, 160});
      if (r.chance(1, 2)) kids.push_back({r.chance(1, 2) ? "dist" : "build", kJsDist, 4});
      break;
    case Lang::Go:
      g.put(d, budget, "go.mod", r.range(100, 3000));
      g.put(d, budget, "go.sum", r.logUniform(500, 200000));
      kids.push_back({"cmd", kSrc, 5});
      kids.push_back({"internal", kSrc, 25});
      kids.push_back({"pkg", kSrc, 12});
      if (r.chance(1, 3)) kids.push_back({"vendor", kSrc, 30});
      break;
    case Lang::Java:
      g.put(d, budget, r.chance(1, 2) ? "pom.xml" : "build.gradle", r.range(500, 20000));
      kids.push_back({"src", kJavaSrc, 30});
      if (r.chance(1, 2)) kids.push_back({"target", inLang(Lang::Java, kSrc), 10});
      break;
    case Lang::Shell:
    case Lang::Web:
    case Lang::None:
      kids.push_back({"src", kSrc, 10});
      break;
  }
  if (r.chance(1, 2)) kids.push_back({"docs", inLang(Lang::Web, kSrc), 3});
  if (r.chance(1, 3)) kids.push_back({"scripts", inLang(Lang::Shell, kSrc), 1});
  g.children(d, budget, std::move(kids));
}

// Needs no list of children: after three files at the top, kSrc fills this same folder, so sources
// and subfolders lie next to README and configure.
void kSourceRelease(Gen &g, Dir &d, uint64_t budget) {
  d.lang = pickLang(g.rng);
  g.put(d, budget, "README", g.rng.logUniform(200, 40000));
  g.put(d, budget, "COPYING", g.rng.range(17000, 35000));
  g.put(d, budget, "configure", g.rng.range(100000, 900000));
  kSrc(g, d, budget);
}

void kProjects(Gen &g, Dir &d, uint64_t budget) {
  if (g.rng.chance(1, 2)) g.put(d, budget, "TODO.md", g.rng.range(20, 4000));
  // One repository per 2500 units, so 10000 units give four and anything under 5000 gives one.
  // `subdirs` skews the shares, so sizes still differ widely.
  g.subdirs(d, budget, std::max<uint64_t>(1, budget / 2500), [](Gen &g2, Dir &) {
    return Child{repoName(g2.rng), kRepo};
  });
}

// ---- Package caches in the home folder -------------------------------------------

void kNpmCache(Gen &g, Dir &d, uint64_t budget) {
  // _cacache keeps entries two hex levels deep by the hash of their key.
  auto hashed = [](size_t nameLen) {
    return [nameLen](Gen &g2, Dir &d2, uint64_t b) {
      // About eight units per first-level folder, between 1 and 256 folders. With 80 units there
      // are ten, and each spends one unit on itself, one on its single inner folder and about six
      // on files.
      g2.subdirs(d2, b, std::min<uint64_t>(256, std::max<uint64_t>(1, b / 8)), [nameLen](Gen &g3, Dir &) {
        return Child{hex(g3.rng, 2), [nameLen](Gen &g4, Dir &d4, uint64_t b4) {
                       g4.children(d4, b4, {{hex(g4.rng, 2), flatOf([nameLen](Gen &g5, Dir &d5) {
                                              g5.file(d5, hex(g5.rng, nameLen), g5.rng.logUniform(200, 4 << 20));
                                            })}});
                     }};
      });
    };
  };
  g.children(d, budget,
             {{"_cacache", [hashed](Gen &g2, Dir &d2, uint64_t b) {
                 g2.children(d2, b,
                             {{"index-v5", hashed(64), 1},
                              {"content-v2", [hashed](Gen &g3, Dir &d3, uint64_t b3) {
                                 g3.children(d3, b3, {{"sha512", hashed(124), 1}});
                               }, 1},
                              {"tmp", {}, 0}});
               }, 20},
              {"_logs", flatOf([](Gen &g2, Dir &d2) {
                 // The time in the name is drawn from the folder's own window, so the date a log
                 // shows agrees with the period its folder belongs to.
                 g2.file(d2, when(g2.timeIn(d2.when), "%Y-%m-%dT%H_%M_%S_") + std::to_string(g2.rng.below(1000)) + "Z-debug-0.log",
                         g2.rng.logUniform(500, 200000));
               }), 0, 10},
              {"_npx", [](Gen &g2, Dir &d2, uint64_t b) {
                 g2.subdirs(d2, b, std::max<uint64_t>(1, b / 400), [](Gen &g3, Dir &) {
                   return Child{hex(g3.rng, 16), [](Gen &g4, Dir &d4, uint64_t b4) {
                                  // Lowers the lambda's own copy `b4`, so node_modules below
                                  // receives what is left after this file.
                                  g4.put(d4, b4, "package.json", 120);
                                  g4.children(d4, b4, {{"node_modules", kNodeModules}});
                                }};
                 });
               }, 6}});
}

void kCargoHome(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, "env", 200);
  g.put(d, budget, ".package-cache", 0);
  // Drawn once and captured by both src and cache, as the two must use the same folder name for
  // the same registry.
  const std::string index = "index.crates.io-" + hex(g.rng, 16);
  auto crates = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.subdirs(d2, b, std::max<uint64_t>(1, b / 40), [](Gen &g3, Dir &) {
      return Child{ident(g3.rng, Case::Kebab, 2) + "-" + version(g3.rng), [](Gen &g4, Dir &d4, uint64_t b4) {
                     // Set inside the crate's folder, since nothing above it in the Cargo home has
                     // a language to pass down.
                     d4.lang = Lang::Rust;
                     g4.put(d4, b4, "Cargo.toml", g4.rng.range(300, 3000));
                     g4.put(d4, b4, ".cargo_vcs_info.json", 94);
                     g4.children(d4, b4, {{"src", kSrc, 6}, {"tests", kSrc, 1}, {"examples", kSrc, 1}});
                   }};
    });
  };
  auto registry = [index, crates](Gen &g2, Dir &d2, uint64_t b) {
    g2.children(d2, b,
                {{"src", [index, crates](Gen &g3, Dir &d3, uint64_t b3) { g3.children(d3, b3, {{index, crates}}); }, 10},
                 {"cache", [index](Gen &g3, Dir &d3, uint64_t b3) {
                    g3.children(d3, b3, {{index, flatOf([](Gen &g4, Dir &d4) {
                                            g4.file(d4, ident(g4.rng, Case::Kebab, 2) + "-" + version(g4.rng) + ".crate",
                                                    sizeFor(g4.rng, "x.crate"));
                                          })}});
                  }, 1},
                 {"index", {}, 0}});
  };
  g.children(d, budget,
             {{"registry", registry, 20},
              {"bin", flatOf([](Gen &g2, Dir &d2) {
                 static constexpr std::string_view kBins[] = {"cargo", "rustc", "rustup", "rustfmt", "cargo-clippy",
                                                              "clippy-driver", "rust-analyzer", "cargo-fmt", "rustdoc"};
                 // The counter walks through the nine names, and the folder has exactly 9 units
                 // reserved and no weight, so each program appears once.
                 g2.file(d2, std::string(kBins[d2.seq++ % std::size(kBins)]), sizeFor(g2.rng, "x.so"));
               }), 0, 9}});
}

// Nests host, owner and module under pkg/mod. Each level splits its budget again: three hosts, one
// owner per 200 units, one to three modules per owner. Only the module folder gets a language, and
// kSrc fills it as an ordinary Go tree.
void kGoPath(Gen &g, Dir &d, uint64_t budget) {
  auto modules = [](Gen &g2, Dir &d2, uint64_t b) {
    static constexpr std::string_view kHosts[] = {"github.com", "golang.org", "google.golang.org", "gopkg.in"};
    g2.subdirs(d2, b, 3, [](Gen &g3, Dir &) {
      return Child{std::string(g3.rng.pick(kHosts)), [](Gen &g4, Dir &d4, uint64_t b4) {
                     g4.subdirs(d4, b4, std::max<uint64_t>(1, b4 / 200), [](Gen &g5, Dir &) {
                       return Child{ident(g5.rng, Case::Lower, 1), [](Gen &g6, Dir &d6, uint64_t b6) {
                                      g6.subdirs(d6, b6, g6.rng.range(1, 3), [](Gen &g7, Dir &) {
                                        return Child{ident(g7.rng, Case::Kebab, 2) + "@v" + version(g7.rng), inLang(Lang::Go, kSrc)};
                                      });
                                    }};
                     });
                   }};
    });
  };
  g.children(d, budget,
             {{"pkg", [modules](Gen &g2, Dir &d2, uint64_t b) { g2.children(d2, b, {{"mod", modules}}); }, 10},
              {"bin", flatOf([](Gen &g2, Dir &d2) { g2.file(d2, ident(g2.rng, Case::Lower, 1), sizeFor(g2.rng, "x.so")); }), 0, 4}});
}

void kEditorExtensions(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, "extensions.json", g.rng.range(2000, 40000));
  // One extension per 300 units. Each unpacks as a small JavaScript project, with a complete
  // node_modules weighted 4 against 3 for its own code and 1 for web resources.
  g.subdirs(d, budget, std::max<uint64_t>(1, budget / 300), [](Gen &g2, Dir &) {
    static constexpr std::string_view kPublishers[] = {"ms-python", "ms-vscode", "rust-lang", "golang", "esbenp",
                                                       "dbaeumer", "eamodio", "redhat", "vscodevim", "llvm-vs-code-extensions"};
    return Child{std::string(g2.rng.pick(kPublishers)) + "." + ident(g2.rng, Case::Kebab, 2) + "-" + version(g2.rng),
                 [](Gen &g3, Dir &d3, uint64_t b3) {
                   d3.lang = Lang::Js;
                   g3.put(d3, b3, "package.json", g3.rng.range(2000, 80000));
                   g3.put(d3, b3, "README.md", g3.rng.range(500, 30000));
                   g3.put(d3, b3, ".vsixmanifest", g3.rng.range(1000, 4000));
                   g3.children(d3, b3, {{"out", kSrc, 3}, {"node_modules", kNodeModules, 4}, {"resources", inLang(Lang::Web, kSrc), 1}});
                 }};
  });
}

void kElectronApp(Gen &g, Dir &d, uint64_t budget) {
  // These twelve files come first, and their real names are passed to sizeFor, so each gets the
  // size that goes with its name or extension.
  for (std::string_view f : {"chrome-sandbox", "chrome_crashpad_handler", "icudtl.dat", "libEGL.so", "libGLESv2.so",
                             "libffmpeg.so", "libvk_swiftshader.so", "resources.pak", "snapshot_blob.bin",
                             "v8_context_snapshot.bin", "LICENSES.chromium.html", "vk_swiftshader_icd.json"})
    g.put(d, budget, std::string(f), sizeFor(g.rng, f));
  static constexpr std::string_view kLocales[] = {
      "af", "am", "ar", "bg", "bn", "ca", "cs", "da", "de", "el", "en-GB", "en-US", "es", "es-419", "et", "fa",
      "fi", "fil", "fr", "gu", "he", "hi", "hr", "hu", "id", "it", "ja", "kn", "ko", "lt", "lv", "ml", "mr",
      "ms", "nb", "nl", "pl", "pt-BR", "pt-PT", "ro", "ru", "sk", "sl", "sr", "sv", "sw", "ta", "te", "th",
      "tr", "uk", "ur", "vi", "zh-CN", "zh-TW"};
  // The reservation for locales equals the length of the list, 55, so every language file is made
  // once, and resources takes the rest. From a budget of 100, 12 go to files, 2 to these folders
  // and 55 to locales, which leaves 31: app.asar, two nested folders and 28 for the contents of
  // node_modules.
  g.children(d, budget,
             {{"locales", [](Gen &g2, Dir &d2, uint64_t b) {
                 for (uint64_t i = 0; i < b; ++i) g2.file(d2, std::string(kLocales[i % std::size(kLocales)]) + ".pak", sizeFor(g2.rng, "x.pak"));
               }, 0, std::size(kLocales)},
              {"resources", [](Gen &g2, Dir &d2, uint64_t b) {
                 g2.put(d2, b, "app.asar", g2.rng.logUniform(4 << 20, 200 << 20));
                 g2.children(d2, b, {{"app.asar.unpacked", [](Gen &g3, Dir &d3, uint64_t b3) {
                                        g3.children(d3, b3, {{"node_modules", kNodeModules}});
                                      }}});
               }, 1}});
}

}  // namespace corpus
