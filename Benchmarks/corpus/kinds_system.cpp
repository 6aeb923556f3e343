// The operating system's folders: /usr with its libraries, icons, manuals
// and translations, /var with package state, logs and container layers,
// /etc, /opt, /boot, /tmp and /srv, under one root that links bin, sbin and
// lib into usr as merged-usr systems do.
#include <string>
#include <vector>

#include "kinds.h"
#include "words.h"

namespace corpus {

namespace {

// Names the kernel in the module tree, the header package and the two boot links in kRoot. kBoot
// spells the same version out as a literal, so change both together or the links at the root will
// point at files that kBoot no longer makes.
constexpr const char *kKernel = "6.1.0-18-amd64";

// Draws the size from the name alone, so a caller that wants a size typical of an extension has to
// put that extension in the name.
void sized(Gen &g, Dir &d, std::string name) {
  // The size is worked out before the call because the name is moved into g.file; reading it after
  // the move would give sizeFor an unspecified string.
  const uint64_t size = sizeFor(g.rng, name);
  g.file(d, std::move(name), size);
}

// A Debian package name: "libfoo-bar3", "python3-baz", "fonts-qux".
std::string packageName(Rng &r) {
  // Repeats act as weights: "lib" fills three of the fourteen slots and so does the empty prefix,
  // while each other prefix has one.
  static constexpr std::string_view kPrefixes[] = {"lib", "lib", "lib", "python3-", "fonts-", "gir1.2-", "node-",
                                                   "golang-", "librust-", "gnome-", "xserver-xorg-", "", "", ""};
  std::string name = std::string(r.pick(kPrefixes)) + ident(r, Case::Kebab, 2);
  // About one name in three ends in a digit, in the way library packages carry their soname
  // version.
  if (r.chance(1, 3)) name += std::to_string(r.range(0, 9));
  return name;
}

// ---- /usr ---------------------------------------------------------------------------

void binFile(Gen &g, Dir &d) {
  // A reference, not a copy: the draws must advance the generator's own random state, or later
  // calls would repeat the same values.
  Rng &r = g.rng;
  static constexpr std::string_view kTools[] = {"gcc", "g++", "cpp", "ld", "as", "ar", "nm", "objdump", "strip",
                                                "readelf", "gcov", "lto-dump", "ranlib", "size", "strings"};
  // Cases 0 to 3 take one eighth of the draws each and the default takes the other half, so plain
  // tool names dominate. The function makes one file per call, which is what flatOf and the
  // callback in kUsrBin count on.
  switch (r.below(8)) {
    case 0:
      // Gives names such as "x86_64-linux-gnu-gcc" or, half the time, "x86_64-linux-gnu-gcc-12".
      return sized(g, d, "x86_64-linux-gnu-" + std::string(r.pick(kTools)) + (r.chance(1, 2) ? "-12" : ""));
    case 1:
      return sized(g, d, "git-" + ident(r, Case::Kebab, 2));
    case 2:
      return sized(g, d, ident(r, Case::Lower, 1) + std::to_string(r.range(2, 12)));
    case 3:
      return sized(g, d, ident(r, Case::Lower, 2) + ".py");
    default:
      // These names have no extension to judge a size by, so a shared object's name stands in and
      // the programs get the sizes of compiled code.
      return g.file(d, ident(r, r.chance(1, 2) ? Case::Kebab : Case::Lower, 2), sizeFor(r, "x.so"));
  }
}

// The well-known links come first, so a small budget still includes them; the random entries get
// whatever remains.
void kUsrBin(Gen &g, Dir &d, uint64_t budget) {
  // Debian's /usr/bin really does hold a link to itself.
  g.putLink(d, budget, "X11", ".");
  // A relative target with no folder part resolves beside the link, in the same bin folder.
  g.putLink(d, budget, "python3", "python3.11");
  g.putLink(d, budget, "editor", "/etc/alternatives/editor");
  g.putLink(d, budget, "cc", "/etc/alternatives/cc");
  // Each call makes a single entry: about one in twelve is an alias link and the rest are programs
  // from binFile.
  g.flat(d, budget, [](Gen &g2, Dir &d2) {
    if (g2.rng.chance(1, 12)) {
      const std::string target = ident(g2.rng, Case::Lower, 2);
      g2.link(d2, target + "-alias", target);
      // Without this return the call would go on to add a program as well, making two entries
      // where g.flat asked for one.
      return;
    }
    binFile(g2, d2);
  });
}

// One shared library with its soname link and, sometimes, its development
// link: libfoo.so -> libfoo.so.3 -> libfoo.so.3.2.1.
void kSharedLibs(Gen &g, Dir &d, uint64_t budget) {
  // Seven tenths go to libraries directly in the folder and the rest to plugin folders. Integer
  // division rounds the flat part down, and subtracting keeps the sum exact: a budget of 101 gives
  // 70 and 31, and a budget of 1 goes wholly to the plugins.
  const uint64_t flatPart = budget * 7 / 10;
  const uint64_t left = budget - flatPart;
  uint64_t flat = flatPart;
  // The loop counts on put and putLink taking from flat and stopping at zero. An entry made here
  // with g.file or g.link would not be counted, and a decrement below zero would wrap the unsigned
  // value and run on.
  while (flat > 0) {
    const std::string base = "lib" + ident(g.rng, g.rng.chance(1, 3) ? Case::Camel : Case::Lower, 2);
    const std::string major = std::to_string(g.rng.below(8));
    // The full version has three numbers, and only the first is reused for the soname link, so
    // major must be drawn once and kept.
    const std::string real = base + ".so." + major + "." + std::to_string(g.rng.below(30)) + "." + std::to_string(g.rng.below(10));
    g.put(d, flat, real, sizeFor(g.rng, "x.so"));
    // The real file goes in before its links, so if the budget runs out partway the set loses a
    // link and not the target.
    g.putLink(d, flat, base + ".so." + major, real);
    // The development link points at the soname link and not at the file, which makes a chain of
    // two hops to follow.
    if (g.rng.chance(1, 3)) g.putLink(d, flat, base + ".so", base + ".so." + major);
    if (g.rng.chance(1, 6)) g.put(d, flat, base + ".a", sizeFor(g.rng, "x.a"));
  }
  // Static, so the shape outlives this call even if the kind made from it is run or kept later.
  static const Shape plugins{[](Gen &g2, Dir &d2) { sized(g2, d2, "lib" + ident(g2.rng, Case::Lower, 2) + ".so"); },
                             [](Gen &g2, Dir &) { return Child{ident(g2.rng, Case::Kebab, 2), {}}; }, 10, 3, 3};
  static constexpr std::string_view kDirs[] = {"gdk-pixbuf-2.0", "qt6", "dri", "gstreamer-1.0", "perl5", "gio",
                                               "pkgconfig", "cmake", "security", "samba", "sasl2", "gconv"};
  std::vector<Child> kids;
  // Weights drawn between 1 and 64 on a logarithmic scale make a few plugin folders large and most
  // of them small, where equal weights would make them alike.
  for (std::string_view n : kDirs) kids.push_back({std::string(n), shaped(plugins), g.rng.logUniform(1, 64)});
  g.children(d, left, std::move(kids));
}

void koFile(Gen &g, Dir &d) { sized(g, d, ident(g.rng, Case::Snake, 2) + ".ko"); }

// The shape is built on first use and then shared by the modules and firmware folders; returning a
// reference to a static keeps it valid for both.
const Shape &moduleShape() {
  static const Shape s{koFile, [](Gen &g, Dir &d) {
                         static constexpr std::string_view kTop[] = {"drivers", "fs", "net", "sound", "crypto", "lib", "arch"};
                         // Just below the starting folder the names come from the kernel's own
                         // top-level list; deeper folders get free words. The test relies on rel
                         // being zero where the shape starts.
                         if (d.rel == 0) return Child{std::string(g.rng.pick(kTop)), {}};
                         return Child{ident(g.rng, Case::Lower, 1), {}};
                       },
                       6, 4, 6};
  return s;
}

void kUsrLib(Gen &g, Dir &d, uint64_t budget) {
  g.putLink(d, budget, "os-release", "../lib/os-release.d/debian");
  // The weights add up to 100, so each one reads as a percentage of what is left after the link. A
  // new child takes its share from the others unless their weights are adjusted.
  g.children(d, budget,
             {{"x86_64-linux-gnu", kSharedLibs, 30},
              {"python3", [](Gen &g2, Dir &d2, uint64_t b) { g2.chain(d2, b, {"dist-packages"}, kSitePackages); }, 20},
              {"python3.11", inLang(Lang::Python, kSrc), 12},
              {"modules", [](Gen &g2, Dir &d2, uint64_t b) {
                 // Puts two single folders in front of the tree, giving
                 // modules/6.1.0-18-amd64/kernel, and spends the rest of the budget below them.
                 g2.chain(d2, b, {kKernel, "kernel"}, shaped(moduleShape()));
               }, 15},
              {"firmware", shaped(moduleShape()), 5},
              {"systemd", [](Gen &g2, Dir &d2, uint64_t b) {
                 const FileFn unit = [](Gen &g3, Dir &d3) {
                   static constexpr std::string_view kExts[] = {".service", ".socket", ".timer", ".target", ".path"};
                   sized(g3, d3, ident(g3.rng, Case::Kebab, 2) + std::string(g3.rng.pick(kExts)));
                 };
                 // Both folders use the same unit maker; system gets about four units for each one
                 // in user.
                 g2.children(d2, b, {{"system", flatOf(unit), 4}, {"user", flatOf(unit), 1}});
               }, 3},
              {"node_modules", kNodeModules, 6},
              {"libreoffice", inLang(Lang::Cpp, kSrc), 5},
              {"firefox-esr", kElectronApp, 2},
              {"jvm", [](Gen &g2, Dir &d2, uint64_t b) { g2.chain(d2, b, {"java-17-openjdk-amd64"}, inLang(Lang::Java, kSrc)); }, 2}});
}

// Icon themes: sizes by categories, the same names again at every size.
void kIconTheme(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, "index.theme", g.rng.range(2000, 40000));
  g.put(d, budget, "icon-theme.cache", g.rng.range(100000, 2000000));
  static constexpr std::string_view kSizes[] = {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128",
                                                "256x256", "512x512", "scalable", "symbolic"};
  static constexpr std::string_view kCats[] = {"apps", "actions", "devices", "mimetypes", "places", "status",
                                               "categories", "emblems"};
  const FileFn icon = [](Gen &g2, Dir &d2) {
    static constexpr std::string_view kPre[] = {"org.gnome.", "application-x-", "folder-", "media-", "edit-",
                                                "document-", "network-", "", ""};
    // Two of the nine prefixes are empty, so some names are plain words. The symbolic suffix is
    // added before the extension, as in "edit-foo-symbolic.svg".
    std::string name = std::string(g2.rng.pick(kPre)) + ident(g2.rng, Case::Kebab, 2);
    if (g2.rng.chance(1, 4)) name += "-symbolic";
    sized(g2, d2, name + (g2.rng.chance(1, 3) ? ".svg" : ".png"));
  };
  std::vector<Child> kids;
  for (std::string_view size : kSizes) {
    // What repeats from one size to the next is the set of eight category folders, up to 88 in a
    // theme. The sizes weigh the same, but the category weights are drawn anew inside each one, so
    // the sizes do not mirror each other. The icon maker is captured by copy, so the closure does
    // not depend on this call's locals.
    kids.push_back({std::string(size), [icon](Gen &g2, Dir &d2, uint64_t b) {
                      std::vector<Child> cats;
                      for (std::string_view c : kCats) cats.push_back({std::string(c), flatOf(icon), g2.rng.logUniform(1, 32)});
                      g2.children(d2, b, std::move(cats));
                    }, 1});
  }
  g.children(d, budget, std::move(kids));
}

void kUsrDoc(Gen &g, Dir &d, uint64_t budget) {
  // Asks for about one package per four entries. The floor of 1 matters for budgets under 4, where
  // the division gives 0; the explicit type is needed because the literal 1 and the budget differ
  // in type.
  g.subdirs(d, budget, std::max<uint64_t>(1, budget / 4), [](Gen &g2, Dir &) {
    return Child{packageName(g2.rng), [](Gen &g3, Dir &d3, uint64_t b) {
                   // The fixed documents are paid for first and examples lives on the remainder,
                   // so small packages show a handful of documents and little else.
                   for (std::string_view f : {"copyright", "changelog.Debian.gz", "changelog.gz", "README.md.gz", "NEWS.gz"})
                     g3.put(d3, b, std::string(f), sizeFor(g3.rng, f));
                   g3.children(d3, b, {{"examples", inLang(Lang::Shell, kSrc), 1}});
                 }};
  });
}

// Used for the locale folders, the help folders and GRUB's translations. It has 85 entries, and
// the stride in kUsrShare depends on that length, so check it when adding or removing a language.
constexpr std::string_view kLangs[] = {
    "af", "am", "ar", "ast", "be", "bg", "bn", "br", "bs", "ca", "ca@valencia", "cs", "cy", "da", "de", "de_CH",
    "el", "en_AU", "en_CA", "en_GB", "eo", "es", "es_AR", "et", "eu", "fa", "fi", "fr", "fr_CA", "ga", "gl", "gu",
    "he", "hi", "hr", "hu", "hy", "id", "is", "it", "ja", "ka", "kk", "km", "kn", "ko", "ku", "lt", "lv", "mk",
    "ml", "mr", "ms", "my", "nb", "ne", "nl", "nn", "oc", "pa", "pl", "pt", "pt_BR", "ro", "ru", "si", "sk", "sl",
    "sq", "sr", "sr@latin", "sv", "ta", "te", "tg", "th", "tr", "ug", "uk", "ur", "uz", "vi", "zh_CN", "zh_HK", "zh_TW"};

void kLocale(Gen &g, Dir &d, uint64_t budget) {
  std::vector<Child> kids;
  // Languages differ in weight by up to eight times, from 4 to 32, so some are translated far more
  // fully than others.
  for (std::string_view lang : kLangs)
    kids.push_back({std::string(lang), [](Gen &g2, Dir &d2, uint64_t b) {
                      g2.children(d2, b, {{"LC_MESSAGES", flatOf([](Gen &g3, Dir &d3) { sized(g3, d3, packageName(g3.rng) + ".mo"); })}});
                    }, g.rng.logUniform(4, 32)});
  // Taken from the budget before g.children divides it, so the language folders share what is
  // truly left.
  g.put(d, budget, "locale.alias", 2998);
  g.children(d, budget, std::move(kids));
}

// Counts with an index and calls g.file directly, so it spends its budget itself and must be the
// last to use it in its folder.
void manSection(Gen &g, Dir &d, uint64_t budget, char section) {
  // The section is a character, so adding it to the string appends the digit, as in ".1.gz".
  // Passing the number 1 in place of '1' would append a control character.
  for (uint64_t i = 0; i < budget; ++i) g.file(d, ident(g.rng, Case::Kebab, 2) + "." + section + ".gz", g.rng.logUniform(300, 40000));
}

void kMan(Gen &g, Dir &d, uint64_t budget) {
  std::vector<Child> kids;
  // Walking the characters '1' to '8' lets the same value serve as the folder suffix and the file
  // suffix. It is captured by copy because the loop variable changes and then ends before the
  // closures run.
  for (char s = '1'; s <= '8'; ++s)
    kids.push_back({std::string("man") + s, [s](Gen &g2, Dir &d2, uint64_t b) { manSection(g2, d2, b, s); },
                    s == '1' ? 40u : s == '3' ? 30u : 4u});
  // Translated manuals cover just sections 1 and 8, three to one. The eight languages weigh 16
  // together against 94 for the untranslated sections, so they get about a seventh of the pages.
  for (std::string_view lang : {"de", "fr", "ja", "pl", "ru", "zh_CN", "es", "it"})
    kids.push_back({std::string(lang), [](Gen &g2, Dir &d2, uint64_t b) {
                      g2.children(d2, b, {{"man1", [](Gen &g3, Dir &d3, uint64_t b3) { manSection(g3, d3, b3, '1'); }, 3},
                                          {"man8", [](Gen &g3, Dir &d3, uint64_t b3) { manSection(g3, d3, b3, '8'); }, 1}});
                    }, 2});
  g.children(d, budget, std::move(kids));
}

void kZoneinfo(Gen &g, Dir &d, uint64_t budget) {
  static constexpr std::string_view kRegions[] = {"Africa", "America", "Antarctica", "Asia", "Atlantic", "Australia",
                                                  "Europe", "Indian", "Pacific", "Etc"};
  std::vector<Child> kids;
  for (std::string_view r : kRegions)
    kids.push_back({std::string(r), flatOf([](Gen &g2, Dir &d2) {
                      std::string city = capitalized(g2.rng.pick(kNouns));
                      // Some nouns may hold spaces, while zone names join words with underscores,
                      // as in "New_York".
                      for (char &c : city)
                        if (c == ' ') c = '_';
                      g2.file(d2, city, g2.rng.range(100, 3000));
                    }), 1});
  g.putLink(d, budget, "localtime", "/etc/localtime");
  // The link and the two tables come off the budget first; the ten regions then share the rest
  // equally.
  g.put(d, budget, "zone.tab", 19419);
  g.put(d, budget, "tzdata.zi", 109000);
  g.children(d, budget, std::move(kids));
}

// TeX Live: thousands of small packages deep under texmf-dist.
void kTexmf(Gen &g, Dir &d, uint64_t budget) {
  // Being static, the shape can be used inside the packages closure without a capture, and it
  // stays alive however late that closure runs.
  static const Shape pkg{[](Gen &g2, Dir &d2) {
                           static constexpr std::string_view kExts[] = {".sty", ".cls", ".tex", ".def", ".cfg", ".fd", ".pdf", ".ltx"};
                           sized(g2, d2, ident(g2.rng, Case::Lower, 2) + std::string(g2.rng.pick(kExts)));
                         },
                         [](Gen &g2, Dir &) { return Child{ident(g2.rng, Case::Lower, 1), {}}; }, 6, 2, 3};
  auto packages = [](Gen &g2, Dir &d2, uint64_t b) {
    // About one package per twelve entries and never fewer than one: a budget of 30 gives 2, and a
    // budget of 5 gives 1.
    g2.subdirs(d2, b, std::max<uint64_t>(1, b / 12), [](Gen &g3, Dir &) { return Child{ident(g3.rng, Case::Lower, 2), shaped(pkg)}; });
  };
  g.chain(d, budget, {"texmf-dist"}, [packages](Gen &g2, Dir &d2, uint64_t b) {
    // The weights 6, 3 and 3 give macros half and fonts and documents a quarter each: of 1200
    // entries, about 600, 300 and 300. The same package maker fills every leaf folder.
    g2.children(d2, b,
                {{"tex", [packages](Gen &g3, Dir &d3, uint64_t b3) {
                    g3.children(d3, b3, {{"latex", packages, 8}, {"generic", packages, 2}, {"plain", packages, 1}});
                  }, 6},
                 {"fonts", [packages](Gen &g3, Dir &d3, uint64_t b3) {
                    g3.children(d3, b3, {{"type1", packages, 3}, {"tfm", packages, 3}, {"opentype", packages, 1}});
                  }, 3},
                 {"doc", packages, 3}});
  });
}

// Besides the main system this also fills the share folder of Flatpak apps, and container layers
// reach it through kUsr, so it has to cope with budgets from large to tiny.
void kUsrShare(Gen &g, Dir &d, uint64_t budget) {
  auto icons = [](Gen &g2, Dir &d2, uint64_t b) {
    // Four themes use the same builder with close weights, which puts near-identical folder
    // layouts side by side. The default theme has weight 0 and no kind, so it stays an empty
    // folder.
    g2.children(d2, b, {{"hicolor", kIconTheme, 5}, {"Adwaita", kIconTheme, 4}, {"breeze", kIconTheme, 3},
                        {"Papirus", kIconTheme, 3}, {"default", {}, 0}});
  };
  g.children(d, budget,
             {{"icons", icons, 120},
              {"doc", kUsrDoc, 80},
              {"locale", kLocale, 50},
              {"man", kMan, 40},
              {"texlive", kTexmf, 40},
              {"help", [](Gen &g2, Dir &d2, uint64_t b) {
                 std::vector<Child> kids;
                 // Stepping by 7 through the 85 languages spreads the picks over the alphabet: i =
                 // 0 gives "af", i = 1 gives "br", and i = 13 gives 91 % 85 = 6, "bn". Since 7 and
                 // 85 share no factor, the 30 names are distinct. With a list of 84 the walk would
                 // repeat after 12 picks and yield duplicate folders.
                 for (size_t i = 0; i < 30; ++i)
                   kids.push_back({std::string(kLangs[(i * 7) % std::size(kLangs)]), inLang(Lang::Web, kSrc), 1});
                 g2.children(d2, b, std::move(kids));
               }, 15},
              {"perl", [](Gen &g2, Dir &d2, uint64_t b) {
                 // The version folder comes first and the modules lie flat inside it, so this
                 // folder has one child however large its budget.
                 g2.chain(d2, b, {"5.36"}, flatOf([](Gen &g3, Dir &d3) { sized(g3, d3, ident(g3.rng, Case::Pascal, 2) + ".pm"); }));
               }, 8},
              {"code", kElectronApp, 10},
              {"mime", [](Gen &g2, Dir &d2, uint64_t b) {
                 std::vector<Child> kids;
                 for (std::string_view t : {"application", "image", "text", "audio", "video", "font", "model", "x-content"})
                   kids.push_back({std::string(t), flatOf([](Gen &g3, Dir &d3) { sized(g3, d3, "x-" + ident(g3.rng, Case::Kebab, 2) + ".xml"); }), 1});
                 g2.children(d2, b, std::move(kids));
               }, 8},
              {"zoneinfo", kZoneinfo, 5},
              {"fonts", [](Gen &g2, Dir &d2, uint64_t b) {
                 g2.chain(d2, b, {"truetype"}, [](Gen &g3, Dir &d3, uint64_t b3) {
                   // About one font family per ten entries, with at least one; each family folder
                   // then holds its files flat.
                   g3.subdirs(d3, b3, std::max<uint64_t>(1, b3 / 10), [](Gen &g4, Dir &) {
                     return Child{ident(g4.rng, Case::Lower, 1), flatOf([](Gen &g5, Dir &d5) {
                                    sized(g5, d5, ident(g5.rng, Case::Pascal, 2) + "-" + std::string(g5.rng.chance(1, 2) ? "Regular" : "Bold") + ".ttf");
                                  })};
                   });
                 });
               }, 5},
              {"applications", flatOf([](Gen &g2, Dir &d2) { sized(g2, d2, "org." + ident(g2.rng, Case::Lower, 1) + "." + ident(g2.rng, Case::Pascal, 1) + ".desktop"); }), 3},
              {"backgrounds", flatOf([](Gen &g2, Dir &d2) { sized(g2, d2, ident(g2.rng, Case::Kebab, 2) + ".jpg"); }), 1},
              {"X11", {}, 0}});
}

}  // namespace

// Outside the unnamed namespace, unlike its helpers, because it is shared through the header.
// kRoot uses it for the main system and kLayer for each container layer, so a change here shows up
// in both.
void kUsr(Gen &g, Dir &d, uint64_t budget) {
  g.children(d, budget,
             {{"bin", kUsrBin, 15},
              {"lib", kUsrLib, 350},
              {"share", kUsrShare, 400},
              {"include", inLang(Lang::C, kSrc), 80},
              {"src", [](Gen &g2, Dir &d2, uint64_t b) {
                 // This name follows kKernel, while the common package below it is a literal that
                 // must be changed by hand. The common headers get six times the weight of the
                 // kernel's own.
                 g2.children(d2, b, {{std::string("linux-headers-") + kKernel, [](Gen &g3, Dir &d3, uint64_t b3) {
                                        // A relative target counts from the folder that holds the
                                        // link, so two levels up from /usr/src/linux-headers-...
                                        // is /usr, and this leads into /usr/lib.
                                        g3.putLink(d3, b3, "scripts", "../../lib/linux-kbuild-6.1/scripts");
                                        g3.put(d3, b3, "Module.symvers", 1200000);
                                        g3.put(d3, b3, ".config", 280000);
                                        g3.children(d3, b3, {{"include", inLang(Lang::C, kSrc), 1}});
                                      }, 1},
                                     {"linux-headers-6.1.0-18-common", inLang(Lang::C, kSrc), 6}});
               }, 100},
              {"sbin", flatOf(binFile), 3},
              {"libexec", flatOf(binFile), 6},
              {"local", [](Gen &g2, Dir &d2, uint64_t b) {
                 g2.children(d2, b, {{"bin", flatOf(binFile), 1}, {"lib", {}, 0}, {"share", {}, 0}, {"src", {}, 0}});
               }, 5},
              {"lib64", [](Gen &g2, Dir &d2, uint64_t b) {
                 // The path starts at /lib, which kRoot makes as a link into usr, so resolving it
                 // passes through a folder link on the way to kSharedLibs' folder.
                 g2.putLink(d2, b, "ld-linux-x86-64.so.2", "/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2");
               }, 0, 1},
              {"games", {}, 0}});
}

namespace {

void etcFile(Gen &g, Dir &d) {
  // ".conf" is listed twice among eight entries, so a quarter of the files get it.
  static constexpr std::string_view kExts[] = {".conf", ".conf", "", ".cfg", ".list", ".rules", ".xml", ".d"};
  sized(g, d, ident(g.rng, Case::Kebab, 2) + std::string(g.rng.pick(kExts)));
}

// One shared static shape serves the systemd state in /var/lib and both the apt and config folders
// in /etc.
const Shape &etcShape() {
  static const Shape s{etcFile, [](Gen &g, Dir &) { return Child{ident(g.rng, Case::Kebab, 1) + (g.rng.chance(1, 3) ? ".d" : ""), {}}; },
                       4, 3, 3};
  return s;
}

// ---- /var ---------------------------------------------------------------------------

void dpkgInfoFile(Gen &g, Dir &d) {
  // The doubled ".list" and ".md5sums" make up four of the twelve slots, so a third of the files
  // are of these two kinds.
  static constexpr std::string_view kExts[] = {".list", ".md5sums", ".list", ".md5sums", ".postinst", ".prerm",
                                               ".postrm", ".preinst", ".triggers", ".shlibs", ".symbols", ".conffiles"};
  std::string name = packageName(g.rng);
  // The architecture belongs to the package name, so it has to go in before the extension:
  // "libfoo3:amd64.list".
  if (g.rng.chance(1, 3)) name += ":amd64";
  sized(g, d, name + std::string(g.rng.pick(kExts)));
}

// A container image layer holds a small system of its own.
void kLayer(Gen &g, Dir &d, uint64_t budget) {
  // 26 bytes is the length of the short ids that kDocker draws for its link folder.
  g.put(d, budget, "link", 26);
  g.put(d, budget, "lower", g.rng.range(28, 300));
  g.put(d, budget, "committed", 0);
  g.children(d, budget,
             {{"diff", [](Gen &g2, Dir &d2, uint64_t b) {
                 // /var is left out on purpose of the nesting: kVar leads to kDocker and back to
                 // this function, so adding it would put layers inside layers. kEtc is defined
                 // further down and is found here through its declaration in the header.
                 g2.children(d2, b, {{"usr", kUsr, 10}, {"etc", kEtc, 1}, {"app", kRepo, 3}});
               }, 1},
              {"work", {}, 0}});
}

void kDocker(Gen &g, Dir &d, uint64_t budget) {
  g.chain(d, budget, {"overlay2"}, [](Gen &g2, Dir &d2, uint64_t b) {
    // One layer per 6000 entries, with at least one: a budget of 20000 gives 3.
    const uint64_t layers = std::max<uint64_t>(1, b / 6000);
    std::vector<std::string> ids;
    // The ids are drawn before anything is created because two places need the same ones, the
    // links in "l" and the layer folders themselves.
    for (uint64_t i = 0; i < layers; ++i) ids.push_back(hex(g2.rng, 64));
    std::vector<Child> kids;
    // overlay2/l holds short links to each layer's diff folder.
    kids.push_back({"l", [ids](Gen &g3, Dir &d3, uint64_t b3) {
                      // Stops at the end of the ids or of the budget, whichever comes first. The
                      // child's weight of 0 with a count of layers asks for one link per layer
                      // instead of a share of the rest.
                      for (size_t i = 0; i < ids.size() && b3 > 0; ++i) {
                        std::string shortId = alnum(g3.rng, 26);
                        // Raises lower-case letters by arithmetic, so 'q' becomes 'Q' while digits
                        // and capitals pass through unchanged. The cast is needed because the sum
                        // is an int.
                        for (char &c : shortId)
                          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                        // From overlay2/l one level up is overlay2, where the layer folders stand,
                        // so the target must use the very id given to the layer.
                        g3.putLink(d3, b3, shortId, "../" + ids[i] + "/diff");
                      }
                    }, 0, layers});
    for (const std::string &id : ids) kids.push_back({id, kLayer, g2.rng.logUniform(1, 64)});
    g2.children(d2, b, std::move(kids));
  });
}

void kFlatpak(Gen &g, Dir &d, uint64_t budget) {
  g.chain(d, budget, {"app"}, [](Gen &g2, Dir &d2, uint64_t b) {
    // About one app per 3000 entries, since each carries its own libraries and shared data.
    g2.subdirs(d2, b, std::max<uint64_t>(1, b / 3000), [](Gen &g3, Dir &) {
      const std::string app = "org." + ident(g3.rng, Case::Lower, 1) + "." + ident(g3.rng, Case::Pascal, 2);
      return Child{app, [](Gen &g4, Dir &d4, uint64_t b4) {
                     // The target repeats the first two folder names of the chain that follows;
                     // rename one and the other must follow.
                     g4.putLink(d4, b4, "current", "x86_64/stable");
                     g4.chain(d4, b4, {"x86_64", "stable", hex(g4.rng, 64), "files"}, [](Gen &g5, Dir &d5, uint64_t b5) {
                       g5.children(d5, b5, {{"bin", flatOf(binFile), 1}, {"lib", kSharedLibs, 4}, {"share", kUsrShare, 6}});
                     });
                   }};
    });
  });
}

void kVarLib(Gen &g, Dir &d, uint64_t budget) {
  auto dpkg = [](Gen &g2, Dir &d2, uint64_t b) {
    // These files are paid for before g.children, so the info folder gets ten parts of what they
    // leave against one for alternatives.
    for (std::string_view f : {"status", "status-old", "available", "diversions", "lock", "lock-frontend"})
      g2.put(d2, b, std::string(f), g2.rng.range(0, 3000000));
    g2.children(d2, b, {{"info", flatOf(dpkgInfoFile), 10}, {"alternatives", flatOf(binFile), 1}, {"updates", {}, 0}});
  };
  auto postgres = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.chain(d2, b, {"15", "main", "base"}, [](Gen &g3, Dir &d3, uint64_t b3) {
      // About one database folder per 400 entries, named by a number.
      g3.subdirs(d3, b3, std::max<uint64_t>(1, b3 / 400), [](Gen &g4, Dir &) {
        return Child{std::to_string(g4.rng.range(1, 99999)), flatOf([](Gen &g5, Dir &d5) {
                       std::string name = std::to_string(g5.rng.range(100, 999999));
                       // About one file in five is a companion of a table, split evenly between
                       // the free space map and the visibility map.
                       if (g5.rng.chance(1, 5)) name += g5.rng.chance(1, 2) ? "_fsm" : "_vm";
                       // Sizes are whole 8192-byte pages, as PostgreSQL stores its tables: 1 page
                       // is 8 KiB and 4096 pages are 32 MiB.
                       g5.file(d5, std::move(name), 8192 * g5.rng.logUniform(1, 4096));
                     })};
      });
    });
  };
  g.children(d, budget,
             {{"docker", kDocker, 40},
              {"flatpak", kFlatpak, 20},
              {"dpkg", dpkg, 10},
              {"postgresql", postgres, 6},
              {"apt", [](Gen &g2, Dir &d2, uint64_t b) {
                 g2.children(d2, b, {{"lists", flatOf([](Gen &g3, Dir &d3) {
                                        sized(g3, d3, "deb.debian.org_debian_dists_bookworm_" + ident(g3.rng, Case::Snake, 2) + "_binary-amd64_Packages");
                                      }), 1}});
               }, 1},
              {"systemd", shaped(etcShape()), 1},
              {"NetworkManager", {}, 0}});
}

void logFile(Gen &g, Dir &d) {
  static constexpr std::string_view kLogs[] = {"syslog", "auth.log", "kern.log", "dpkg.log", "user.log", "messages",
                                               "daemon.log", "alternatives.log", "Xorg.0.log", "boot.log"};
  std::string name(g.rng.pick(kLogs));
  // One draw decides the rotation: 0 keeps the live log, 1 makes the uncompressed ".1", and 2 or
  // 3, half of the draws, make an older ".gz". Compression starts at the second rotation, so
  // ".1.gz" does not occur.
  const uint64_t k = g.rng.below(4);
  if (k == 1) name += ".1";
  if (k >= 2) name += "." + std::to_string(g.rng.range(2, 9)) + ".gz";
  // The size is drawn last, from the finished name, so a compressed log is sized by its ".gz"
  // name.
  sized(g, d, std::move(name));
}

void kVarLog(Gen &g, Dir &d, uint64_t budget) {
  // The journal and logs folders share the budget three to four. The apt and installer folders
  // have weight 0 and small fixed counts, so they do not grow with it.
  g.children(d, budget,
             {{"journal", [](Gen &g2, Dir &d2, uint64_t b) {
                 g2.children(d2, b, {{hex(g2.rng, 32), flatOf([](Gen &g3, Dir &d3) {
                                        g3.file(d3, std::string(g3.rng.chance(1, 3) ? "user-1000@" : "system@") + hex(g3.rng, 32) + "-" +
                                                        hex(g3.rng, 16) + "-" + hex(g3.rng, 16) + ".journal",
                                                sizeFor(g3.rng, "x.journal"));
                                      })}});
               }, 3},
              {"apt", flatOf(logFile), 0, 4},
              {"installer", flatOf(logFile), 0, 5},
              {"cups", {}, 0},
              {"private", {}, 0},
              {"logs", flatOf(logFile), 4}});
}

}  // namespace

void kVar(Gen &g, Dir &d, uint64_t budget) {
  // lib holds 70 of the 88 weight units, mostly for Docker and Flatpak. The backups folder asks
  // for a fixed six entries and the empty folders for none.
  g.children(d, budget,
             {{"lib", kVarLib, 70},
              {"log", kVarLog, 6},
              {"cache", [](Gen &g2, Dir &d2, uint64_t b) {
                 g2.children(d2, b,
                             {{"apt", [](Gen &g3, Dir &d3, uint64_t b3) {
                                 // The two caches are large in bytes but cost two entries, so they
                                 // add weight to the folder without taking much from the archives.
                                 g3.put(d3, b3, "pkgcache.bin", 40000000);
                                 g3.put(d3, b3, "srcpkgcache.bin", 40000000);
                                 g3.children(d3, b3, {{"archives", flatOf([](Gen &g4, Dir &d4) {
                                                         sized(g4, d4, packageName(g4.rng) + "_" + version(g4.rng) + "-1_amd64.deb");
                                                       })}});
                               }, 1},
                              {"man", kMan, 2},
                              {"fontconfig", flatOf([](Gen &g3, Dir &d3) { g3.file(d3, hex(g3.rng, 32) + "-le64.cache-9", g3.rng.range(200, 90000)); }), 1},
                              {"debconf", {}, 0}});
               }, 12},
              {"spool", {}, 0},
              {"mail", {}, 0},
              {"backups", flatOf([](Gen &g2, Dir &d2) { sized(g2, d2, "dpkg.status." + std::to_string(g2.rng.below(7)) + ".gz"); }), 0, 6},
              {"tmp", {}, 0}});
}

namespace {

// ---- /etc, /opt, /boot, /tmp, /srv -----------------------------------------------------

void kCerts(Gen &g, Dir &d, uint64_t budget) {
  // OpenSSL finds certificates through links named by the subject's hash.
  while (budget > 0) {
    const std::string pem = title(g.rng) + "_Root_CA.pem";
    g.put(d, budget, pem, g.rng.range(1200, 2400));
    // The eight digits are drawn at random and not computed from the certificate. The ".0" is
    // OpenSSL's counter for certificates that share a hash.
    g.putLink(d, budget, hex(g.rng, 8) + ".0", pem);
  }
}

}  // namespace

// Thirteen files and three links come before the folders, so with a budget of 16 or less nothing
// is left for those. This can matter inside container layers, where /etc gets 1 part in 14.
void kEtc(Gen &g, Dir &d, uint64_t budget) {
  for (std::string_view f : {"passwd", "group", "shadow", "hosts", "hostname", "fstab", "resolv.conf", "machine-id",
                             "issue", "debian_version", "sudoers", "crontab", "environment"})
    g.put(d, budget, std::string(f), g.rng.range(10, 4000));
  // A relative target stays within the tree it is in, so in a container layer it leads to that
  // layer's own usr. The absolute localtime target below starts from the filesystem root instead.
  g.putLink(d, budget, "os-release", "../usr/lib/os-release");
  g.putLink(d, budget, "localtime", "/usr/share/zoneinfo/Europe/Berlin");
  g.putLink(d, budget, "mtab", "../proc/self/mounts");
  auto wants = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.chain(d2, b, {"system"}, [](Gen &g3, Dir &d3, uint64_t b3) {
      g3.children(d3, b3, {{"multi-user.target.wants", [](Gen &g4, Dir &d4, uint64_t b4) {
                              // Only links are made here, so putLink alone has to bring b4 down to
                              // zero.
                              while (b4 > 0) {
                                // The unit name is kept so that the link and the last part of its
                                // target agree, as they do for units enabled by systemd.
                                const std::string unit = ident(g4.rng, Case::Kebab, 2) + ".service";
                                g4.putLink(d4, b4, unit, "/lib/systemd/system/" + unit);
                              }
                            }, 1}});
    });
  };
  g.children(d, budget,
             {{"ssl", [](Gen &g2, Dir &d2, uint64_t b) { g2.children(d2, b, {{"certs", kCerts, 1}, {"private", {}, 0}}); }, 1},
              {"systemd", wants, 1},
              {"alternatives", [](Gen &g2, Dir &d2, uint64_t b) {
                 // Runs until putLink has used up the budget. Link and target share the stem, as
                 // in "foo" to "/usr/bin/foo.bar".
                 while (b > 0) {
                   const std::string name = ident(g2.rng, Case::Kebab, 1);
                   g2.putLink(d2, b, name, "/usr/bin/" + name + "." + ident(g2.rng, Case::Lower, 1));
                 }
               }, 1},
              {"apt", shaped(etcShape()), 1},
              {"config", shaped(etcShape()), 6}});
}

void kOpt(Gen &g, Dir &d, uint64_t budget) {
  auto jars = [](Gen &g2, Dir &d2, uint64_t b) {
    // Four files in five are jars and the rest shared objects. The shape is static so that it
    // outlives the closure's call.
    static const Shape ide{[](Gen &g3, Dir &d3) { sized(g3, d3, ident(g3.rng, Case::Kebab, 2) + (g3.rng.chance(4, 5) ? ".jar" : ".so")); },
                           [](Gen &g3, Dir &) { return Child{ident(g3.rng, Case::Kebab, 2), {}}; }, 15, 3, 3};
    g2.children(d2, b, {{"idea-IC-232.9921.47", shaped(ide), 1}});
  };
  // containerd has weight 0 and a fixed six entries; the other applications divide the rest of the
  // budget by weight.
  g.children(d, budget,
             {{"google", [](Gen &g2, Dir &d2, uint64_t b) { g2.children(d2, b, {{"chrome", kElectronApp}}); }, 3},
              {"Slack", kElectronApp, 2},
              {"JetBrains", jars, 4},
              {"microsoft", [](Gen &g2, Dir &d2, uint64_t b) { g2.children(d2, b, {{"msedge", kElectronApp}}); }, 2},
              {"zoom", flatOf([](Gen &g2, Dir &d2) { sized(g2, d2, "lib" + ident(g2.rng, Case::Pascal, 2) + ".so"); }), 1},
              {"containerd", [](Gen &g2, Dir &d2, uint64_t b) { g2.children(d2, b, {{"bin", flatOf(binFile)}, {"lib", {}, 0}}); }, 0, 6}});
}

void kBoot(Gen &g, Dir &d, uint64_t budget) {
  // The first version must match kKernel, because the vmlinuz and initrd.img links in kRoot lead
  // to its files. The second is the previous kernel, kept alongside. Together they cost eight
  // entries before the folders get a share.
  for (std::string_view k : {"6.1.0-18-amd64", "6.1.0-17-amd64"}) {
    // A string is made from the view so that it can be joined to the file name prefixes with plus.
    const std::string v(k);
    g.put(d, budget, "vmlinuz-" + v, 7900000);
    g.put(d, budget, "initrd.img-" + v, 68000000);
    g.put(d, budget, "config-" + v, 273000);
    g.put(d, budget, "System.map-" + v, 83);
  }
  g.children(d, budget,
             {{"grub", [](Gen &g2, Dir &d2, uint64_t b) {
                 g2.put(d2, b, "grub.cfg", 9800);
                 g2.put(d2, b, "grubenv", 1024);
                 g2.put(d2, b, "unicode.pf2", 2400000);
                 g2.children(d2, b,
                             {{"i386-pc", flatOf([](Gen &g3, Dir &d3) { g3.file(d3, ident(g3.rng, Case::Snake, 1) + ".mod", g3.rng.range(1000, 60000)); }), 10},
                              {"fonts", flatOf([](Gen &g3, Dir &d3) { sized(g3, d3, "unicode.pf2"); }), 0, 1},
                              {"locale", flatOf([](Gen &g3, Dir &d3) { sized(g3, d3, std::string(g3.rng.pick(kLangs)) + ".mo"); }), 1}});
               }, 1},
              {"efi", [](Gen &g2, Dir &d2, uint64_t b) {
                 g2.chain(d2, b, {"EFI", "debian"}, flatOf([](Gen &g3, Dir &d3) {
                   static constexpr std::string_view kEfi[] = {"grubx64.efi", "shimx64.efi", "mmx64.efi", "fbx64.efi", "BOOTX64.CSV", "grub.cfg"};
                   // The folder's counter takes the names in turn where a random pick would repeat
                   // them. The six names match the count of 6 given to efi; beyond the sixth the
                   // remainder wraps to the first.
                   g3.file(d3, std::string(kEfi[d3.seq++ % std::size(kEfi)]), g3.rng.range(100, 2000000));
                 }));
               }, 0, 6}});
}

void kTmp(Gen &g, Dir &d, uint64_t budget) {
  static const Shape tmp{[](Gen &g2, Dir &d2) {
                           static constexpr std::string_view kExts[] = {"", ".tmp", ".json", ".log", ".lock", ".sock", ".txt"};
                           sized(g2, d2, "tmp" + alnum(g2.rng, 8) + std::string(g2.rng.pick(kExts)));
                         },
                         [](Gen &g2, Dir &) {
                           // Half of the folders follow systemd's naming for a service's private
                           // folder, and the others follow mktemp's.
                           if (g2.rng.chance(1, 2))
                             return Child{"systemd-private-" + hex(g2.rng, 32) + "-" + ident(g2.rng, Case::Kebab, 1) + ".service-" + alnum(g2.rng, 6), {}};
                           return Child{"tmp." + alnum(g2.rng, 10), {}};
                         },
                         6, 3, 2};
  // The two socket folders stay empty, so the whole remaining budget goes to work.
  g.children(d, budget, {{".X11-unix", {}, 0}, {".ICE-unix", {}, 0}, {"work", shaped(tmp), 1}});
}

void kSrv(Gen &g, Dir &d, uint64_t budget) {
  auto backups = [](Gen &g2, Dir &d2, uint64_t b) {
    // Dated snapshots and a "latest" link to the newest, as backup scripts
    // leave them.
    const uint64_t n = std::max<uint64_t>(1, b / 3000);
    std::vector<Child> kids;
    // Starting in the first half of the time range leaves at least the other half for the
    // snapshots that follow.
    int64_t t = g2.timeIn(Window{kAllTime.lo, kAllTime.lo + (kAllTime.hi - kAllTime.lo) / 2});
    for (uint64_t i = 0; i < n; ++i) {
      kids.push_back({when(t, "%Y-%m-%d"), kDocs, g2.rng.logUniform(8, 16)});
      // Moves on by 1 to 30 days of 86400 seconds, so the list runs forward in time and its last
      // entry is the newest.
      t += static_cast<int64_t>(g2.rng.range(1, 30)) * 86400;
    }
    // The name must be read before kids is moved into g.children. Both links are also taken from
    // the budget first, so the snapshots divide what remains.
    g2.putLink(d2, b, "latest", kids.back().name);
    g2.putLink(d2, b, "previous", "2011-01-01");  // pruned long ago: dangling
    g2.children(d2, b, std::move(kids));
  };
  auto share = [backups](Gen &g2, Dir &d2, uint64_t b) {
    // backups is captured by copy in the enclosing closure, because share may run through a stored
    // kind and not as a direct call.
    g2.children(d2, b, {{"Photos Archive", kPhotoYears, 5}, {"Team", kDocs, 5}, {"Backups", backups, 4}});
  };
  auto www = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.children(d2, b, {{"example.org", [](Gen &g3, Dir &d3, uint64_t b3) { g3.chain(d3, b3, {"htdocs"}, kWebSite); }, 2},
                        {"shop.example.org", [](Gen &g3, Dir &d3, uint64_t b3) { g3.chain(d3, b3, {"public_html"}, kWebSite); }, 1}});
  };
  g.children(d, budget,
             {{"share", share, 10},
              {"www", www, 2},
              {"git", [](Gen &g2, Dir &d2, uint64_t b) {
                 // About one repository per 1500 entries, and one even for a smaller budget.
                 g2.subdirs(d2, b, std::max<uint64_t>(1, b / 1500), [](Gen &g3, Dir &) {
                   return Child{ident(g3.rng, Case::Kebab, 2) + ".git", kRepo};
                 });
               }, 3}});
}

void kRoot(Gen &g, Dir &d, uint64_t budget) {
  // Relative targets keep the links inside the generated tree wherever its root is placed;
  // "/usr/bin" would lead to the host's own folder.
  g.putLink(d, budget, "bin", "usr/bin");
  g.putLink(d, budget, "sbin", "usr/sbin");
  g.putLink(d, budget, "lib", "usr/lib");
  g.putLink(d, budget, "lib64", "usr/lib64");
  // Joined from kKernel, so it resolves as long as kBoot makes a file for that version.
  g.putLink(d, budget, "vmlinuz", std::string("boot/vmlinuz-") + kKernel);
  g.putLink(d, budget, "initrd.img", std::string("boot/initrd.img-") + kKernel);
  auto homes = [](Gen &g2, Dir &d2, uint64_t b) {
    // The weights add up to 100: one heavy user, one light one and a nearly empty guest.
    g2.children(d2, b, {{"alex", kHome, 85}, {"sam", kHome, 14}, {"guest", kHome, 1}});
  };
  // The weights add up to 963, so home gets about 58 percent and usr about 21. Folders with weight
  // 0 and no kind stay empty, as mount points do on a system with nothing mounted.
  g.children(d, budget,
             {{"home", homes, 560},
              {"usr", kUsr, 200},
              {"var", kVar, 80},
              {"srv", kSrv, 60},
              {"opt", kOpt, 40},
              {"etc", kEtc, 6},
              {"tmp", kTmp, 10},
              {"boot", kBoot, 2},
              {"root", kHome, 5},
              {"mnt", {}, 0},
              {"media", {}, 0},
              {"lost+found", {}, 0}});
}

}  // namespace corpus
