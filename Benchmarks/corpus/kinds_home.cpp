// A person's home folder: documents, downloads, photos, music, mail, the
// dot-folders desktop programs fill, and an old backup from another system.
#include <string>
#include <vector>

#include "kinds.h"
#include "words.h"

namespace corpus {

namespace {

// Draws the size first, while the name is still intact. Written as one call, the move of the name
// and the size lookup could run in either order, and the lookup might see an emptied string.
void sized(Gen &g, Dir &d, std::string name) {
  const uint64_t size = sizeFor(g.rng, name);
  g.file(d, std::move(name), size);
}

// Changes ASCII capitals and spaces and nothing else. Bytes of multi-byte UTF-8 letters fall
// outside A to Z and pass through unchanged, so the result stays as valid as the input. "Tax
// Report" becomes "tax_report".
std::string lowerSnake(std::string s) {
  for (char &c : s) {
    if (c == ' ') c = '_';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// ---- Documents -----------------------------------------------------------------

std::string docStem(Gen &g, Dir &d) {
  Rng &r = g.rng;
  // Repeated labels serve as weights: six of the twenty values give a plain title, two a dated
  // snake-case name, and the single labels one each. Adding a style means raising the bound passed
  // to below() or taking a label from another style.
  switch (r.below(20)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      return title(r);
    case 6:
    case 7:
      return lowerSnake(title(r)) + "_" + when(g.timeIn(d.when), "%Y-%m-%d");
    case 8:
      return "Scan " + when(g.timeIn(d.when), "%Y-%m-%d %H.%M.%S");
    case 9: {
      char buf[16];
      // The folder's own counter numbers the scans, so names run scan0001, scan0002 and so on. The
      // buffer holds the worst case: 4 letters, 10 digits and the terminator make 15 of 16 bytes.
      std::snprintf(buf, sizeof buf, "scan%04u", ++d.seq);
      return buf;
    }
    case 10:
      return title(r) + " v" + std::to_string(r.range(1, 12));
    case 11: {
      static constexpr std::string_view kTails[] = {" (final)", " - Copy", " final final", " OLD", " (1)", "_backup"};
      return title(r) + std::string(r.pick(kTails));
    }
    case 12:
      return r.chance(1, 2) ? std::string(r.pick(kForeign)) : std::string(r.pick(kForeign)) + " " + title(r);
    case 13:
      return std::string(r.pick(kEmoji)) + " " + title(r);
    case 14:
      return when(g.timeIn(d.when), "%Y-%m-%d") + " " + title(r);
    case 15:
      // Gives years from 2012 to 2025, the same span that kPhotoYears walks.
      return title(r) + " " + std::to_string(2012 + r.below(14));
    case 16:
      return ident(r, Case::Pascal, 3);
    case 17:
      return title(r) + "_" + std::string(r.pick(kPeople));
    case 18: {
      // A name copied from a paper's or a mail's subject: long, sometimes
      // close to the 255-byte limit.
      std::string s = capitalized(r.pick(kAdjectives));
      const uint64_t words = r.range(8, 30);
      for (uint64_t i = 0; i < words; ++i) s += " " + std::string(r.pick(kNouns));
      // The cut at 240 bytes leaves 15 for the dot and extension that docFile appends before the
      // name would pass 255. With ".docx" the longest such name is 245 bytes.
      return s.substr(0, 240);
    }
    default:
      return std::string(r.pick(kLatin1)) + " " + title(r);
  }
}

// Makes one entry for a documents folder. The thresholds on k are cumulative: of 1000 values, 0 to
// 2 give a lock link, 3 to 5 an owner file, 6 and 7 another lock file, and the other 992 an
// ordinary document named by docStem. Desktop and Downloads reuse this, so the rare entries turn
// up there as well.
void docFile(Gen &g, Dir &d) {
  Rng &r = g.rng;
  const uint64_t k = r.below(1000);
  if (k < 3) {
    // An editor's lock: a dangling link whose target names the owner.
    g.link(d, ".#" + lowerSnake(title(r)) + ".md", "alex@laptop." + std::to_string(r.range(1000, 99999)) + ":" +
                                                      std::to_string(g.timeIn(d.when)));
    return;
  }
  if (k < 6) return g.file(d, "~$" + title(r) + ".docx", 162);
  if (k < 8) return g.file(d, ".~lock." + title(r) + ".odt#", r.range(60, 120));
  std::string stem = docStem(g, d);
  // rfind with position 0 tests for a prefix without searching the rest of the string. Both scan
  // styles of docStem must be matched here, or a scanner's output would get a random document
  // extension.
  const bool scan = stem.rfind("Scan ", 0) == 0 || stem.rfind("scan", 0) == 0;
  sized(g, d, stem + "." + std::string(scan ? "pdf" : r.pick(kDocExts)));
}

// docSub and downloadFile use these two before their definitions. The later definitions also sit
// in an unnamed namespace, which within one source file is the same namespace, so they match these
// declarations.
void kPhotoEvent(Gen &g, Dir &d, uint64_t budget);
void photoFile(Gen &g, Dir &d);

// Picks the name and the filler of a subfolder. Out of 100 values, two give a folder of scans, two
// a repository, two a dated photo event and one a website; the other 93 give a plain titled
// folder.
Child docSub(Gen &g, Dir &d) {
  Rng &r = g.rng;
  const uint64_t k = r.below(100);
  if (k < 2) return {"Scans", flatOf([](Gen &g2, Dir &d2) {
                       g2.file(d2, "Scan " + when(g2.timeIn(d2.when), "%Y-%m-%d %H.%M.%S") + ".pdf",
                               sizeFor(g2.rng, "x.pdf"));
                     })};
  if (k < 4) return {ident(r, Case::Kebab, 2), kRepo};
  if (k < 6) {
    // One time serves both the folder's name and the window of its photos, so files inside are
    // dated from the day in the name up to five days (432000 seconds) later. The window has to be
    // set before kPhotoEvent runs, because photoFile draws its times from d.when.
    const int64_t t = g.timeIn(d.when);
    return {when(t, "%Y-%m-%d ") + std::string(r.pick(kPlaces)), [t](Gen &g2, Dir &d2, uint64_t b) {
              d2.when = Window{t, t + 5 * 86400};
              kPhotoEvent(g2, d2, b);
            }};
  }
  if (k < 7) return {"website", kWebSite};
  return {folderTitle(r), {}};
}

// Built on the first call and kept until the program ends, so the returned reference stays valid
// for fillers that run later. The other shape functions here follow the same pattern.
const Shape &docShape() {
  static const Shape s{docFile, docSub, 10, 3, 5};
  return s;
}

}  // namespace

// Stands outside the unnamed namespace so that other source files can link to it. Within this one
// it fills both the Documents folder and the trash.
void kDocs(Gen &g, Dir &d, uint64_t budget) { g.fill(d, budget, docShape()); }

namespace {

// ---- Downloads -------------------------------------------------------------------

void downloadFile(Gen &g, Dir &d) {
  Rng &r = g.rng;
  switch (r.below(20)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      return docFile(g, d);
    case 5: {
      static constexpr std::string_view kPkg[] = {"_amd64.deb", "-x86_64.AppImage", ".tar.gz", "-linux-x64.tar.xz",
                                                  ".zip", "-setup.exe", ".msi", ".dmg", ".x86_64.rpm", ".tar.zst"};
      return sized(g, d, ident(r, Case::Kebab, 2) + "-" + version(r) + std::string(r.pick(kPkg)));
    }
    case 6: {
      static constexpr std::string_view kIso[] = {"debian-12.5.0-amd64-netinst.iso", "ubuntu-22.04.3-desktop-amd64.iso",
                                                  "Fedora-Workstation-Live-x86_64-39-1.5.iso",
                                                  "archlinux-2024.03.01-x86_64.iso", "Win11_23H2_English_x64v2.iso"};
      return sized(g, d, std::string(r.pick(kIso)));
    }
    case 7:
      return sized(g, d, title(r) + " (" + std::to_string(r.range(1, 9)) + ")." + std::string(r.pick(kDocExts)));
    case 8:
      return photoFile(g, d);
    case 9:
      return sized(g, d, ident(r, Case::Kebab, 3) + (r.chance(1, 3) ? ".tar.gz" : ".zip"));
    case 10:
      // Both arms are calls that return nothing, which is why the whole conditional can be
      // returned from a void function. The partial download ranges from 1000 bytes to 500 MiB.
      return r.chance(1, 2) ? g.file(d, "Unconfirmed " + std::to_string(r.range(100000, 999999)) + ".crdownload",
                                     r.logUniform(1000, 500 << 20))
                            : sized(g, d, ident(r, Case::Kebab, 2) + ".torrent");
    case 11:
      return sized(g, d, std::string(r.pick(kForeign)) + "." + std::string(r.pick(kDocExts)));
    case 12:
      return sized(g, d, title(r) + ".mp4");
    case 13:
      return sized(g, d, "invoice_" + hex(r, 8) + ".pdf");
    default: {
      static constexpr std::string_view kExts[] = {"pdf", "zip", "png", "jpg", "docx", "csv", "json",
                                                   "txt", "epub", "ics", "mp3", "svg", "xlsx", "html"};
      return sized(g, d, title(r) + "." + std::string(r.pick(kExts)));
    }
  }
}

// The chances apply in turn: half of the folders are unpacked source releases, a third of the
// other half (one sixth overall) are photo exports, and the last third are titled folders.
Child downloadSub(Gen &g, Dir &) {
  Rng &r = g.rng;
  if (r.chance(1, 2)) return {ident(r, Case::Kebab, 2) + "-" + version(r), kSourceRelease};
  if (r.chance(1, 3)) return {"photos-export-" + std::to_string(2012 + r.below(14)), flatOf(photoFile)};
  return {folderTitle(r), {}};
}

const Shape &downloadShape() {
  static const Shape s{downloadFile, downloadSub, 40, 2, 3};
  return s;
}

// ---- Pictures --------------------------------------------------------------------

void photoFile(Gen &g, Dir &d) {
  Rng &r = g.rng;
  const int64_t t = g.timeIn(d.when);
  char buf[64];
  std::string name;
  // One camera per folder, as a card dump would have it.
  switch (d.salt % 5) {
    case 0:
      name = when(t, r.chance(1, 12) ? "VID_%Y%m%d_%H%M%S.mp4" : "IMG_%Y%m%d_%H%M%S.jpg");
      break;
    case 1:
      name = when(t, "PXL_%Y%m%d_%H%M%S") + std::to_string(r.range(100, 999)) + ".jpg";
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "DSC%05u.%s", ++d.seq, r.chance(1, 3) ? "ARW" : "JPG");
      name = buf;
      break;
    case 3:
      // The counter is raised first and then reduced to four digits, so after IMG_9999 comes
      // IMG_0000, as on a camera. One in ten is a movie; the rest split evenly, which leaves 45
      // percent each for HEIC and JPG.
      std::snprintf(buf, sizeof buf, "IMG_%04u.%s", ++d.seq % 10000, r.chance(1, 10) ? "MOV" : r.chance(1, 2) ? "HEIC" : "JPG");
      name = buf;
      break;
    default:
      name = when(t, "%Y%m%d_%H%M%S") + (r.chance(1, 15) ? ".mp4" : ".jpg");
      break;
  }
  uint64_t size = sizeFor(r, name);
  // Raw files replace the size drawn above with one between 20 and 40 MiB. The suffix test is
  // case-sensitive and must match the spelling used in the DSC style.
  if (name.ends_with(".ARW")) size = r.logUniform(20 << 20, 40 << 20);
  g.file(d, std::move(name), size, t);
}

// There is no subfolder function and the counts that go with it are zero, so these folders hold
// photos and nothing deeper.
const Shape &photoShape() {
  static const Shape s{photoFile, nullptr, 60, 0, 0};
  return s;
}

}  // namespace

namespace {

// Uses whatever time window the folder already has. Callers that want the photos to match a dated
// folder name must set d.when first, as docSub and eventSub do.
void kPhotoEvent(Gen &g, Dir &d, uint64_t budget) { g.fill(d, budget, photoShape()); }

// Makes a folder named by day plus a place or a title, and a filler that narrows the time window
// to the six days from that day. The filler runs after this function has returned, so it holds its
// own copy of t; a reference would dangle.
Child eventSub(Gen &g, Dir &d) {
  const int64_t t = g.timeIn(d.when);
  std::string name = when(t, "%Y-%m-%d ");
  name += g.rng.chance(1, 2) ? std::string(g.rng.pick(kPlaces)) : title(g.rng);
  return {std::move(name), [t](Gen &g2, Dir &d2, uint64_t b) {
            d2.when = Window{t, t + 6 * 86400};
            kPhotoEvent(g2, d2, b);
          }};
}

// Mixes loose photos with event subfolders. kPhotoYears applies it once the folder's window has
// been cut down to a single year.
const Shape &photoYearShape() {
  static const Shape s{photoFile, eventSub, 40, 5, 1};
  return s;
}

void screenshotFile(Gen &g, Dir &d) {
  const int64_t t = g.timeIn(d.when);
  static constexpr const char *kStyles[] = {"Screenshot from %Y-%m-%d %H-%M-%S.png", "Screenshot_%Y%m%d_%H%M%S.png",
                                            "Screenshot %Y-%m-%d at %H.%M.%S.png", "Bildschirmfoto vom %Y-%m-%d %H-%M-%S.png",
                                            "スクリーンショット %Y-%m-%d %H%M%S.png"};
  // The salt selects one desktop's pattern for the whole folder: with five patterns, a salt of 12
  // gives index 2, the "at" form. The pattern doubles as the time format, so a new one must escape
  // any literal percent sign.
  std::string name = when(t, kStyles[d.salt % std::size(kStyles)]);
  // The name ends in .png in all five styles, so a stand-alone "x.png" is enough to draw the size,
  // and the name can be moved in the same call.
  g.file(d, std::move(name), sizeFor(g.rng, "x.png"), t);
}

void artFile(Gen &g, Dir &d) {
  // The doubled ".png" makes that extension twice as likely as any other here, two in eight.
  static constexpr std::string_view kExts[] = {".xcf", ".psd", ".kra", ".svg", ".png", ".png", ".jpg", ".webp"};
  sized(g, d, title(g.rng) + std::string(g.rng.pick(kExts)));
}

Child titledSub(Gen &g, Dir &) { return {folderTitle(g.rng), {}}; }

const Shape &editsShape() {
  static const Shape s{artFile, titledSub, 8, 2, 2};
  return s;
}

void kDcim(Gen &g, Dir &d, uint64_t budget) {
  // Roughly one camera folder per 2500 files, so a budget of 10000 asks for four. The lower bound
  // of one keeps a small budget from asking for none. The explicit template argument is needed
  // because the literal 1 is an int and the quotient is not.
  g.subdirs(d, budget, std::max<uint64_t>(1, budget / 2500), [](Gen &, Dir &d2) {
    // The folder number follows nsub, so an nsub of 1 gives 100CANON, and the names stay distinct
    // as nsub rises.
    return Child{std::to_string(99 + d2.nsub) + "CANON", flatOf(photoFile)};
  });
}

void kPictures(Gen &g, Dir &d, uint64_t budget) {
  // Three tries at even odds leave between zero and three loose pictures beside the folders.
  for (int i = 0; i < 3; ++i)
    if (g.rng.chance(1, 2)) g.put(d, budget, title(g.rng) + ".jpg", sizeFor(g.rng, "x.jpg"));
  g.children(d, budget,
             {{"Photos", kPhotoYears, 70},
              {"Screenshots", flatOf(screenshotFile), 10},
              {"DCIM", kDcim, 15},
              {"Wallpapers", flatOf(artFile), 2},
              {"Edits", shaped(editsShape()), 3}});
}

// ---- Music, videos ------------------------------------------------------------

constexpr std::string_view kArtists[] = {
    "Sigur Rós", "Björk", "Beyoncé", "Mötley Crüe", "坂本龍一", "久石譲", "宇多田ヒカル", "방탄소년단",
    "Céline Dion", "Zoë Keating", "Motörhead", "Ólafur Arnalds", "Édith Piaf", "Yann Tiersen", "Nils Frahm",
    "Daft Punk", "Radiohead", "Portishead", "Massive Attack", "The Beatles", "Miles Davis", "Nina Simone",
    "AC⚡DC Tribute", "Røyksopp", "Mø", "Los Ángeles Azules", "Caetano Veloso", "Fela Kuti", "Sade",
    "Ennio Morricone", "Hans Zimmer", "Joe Hisaishi", "Кино", "Various Artists"};

// Fills one album. The format is drawn once, before the loop, so the tracks of an album share an
// extension; three of the seven list entries are ".mp3", which makes it the most common. Two
// albums in three also get a cover image.
void kAlbum(Gen &g, Dir &d, uint64_t budget) {
  static constexpr std::string_view kFormats[] = {".mp3", ".mp3", ".mp3", ".flac", ".m4a", ".ogg", ".opus"};
  const std::string ext(g.rng.pick(kFormats));
  if (g.rng.chance(2, 3)) g.put(d, budget, g.rng.chance(1, 2) ? "cover.jpg" : "folder.jpg", sizeFor(g.rng, "x.jpg"));
  // The loop has no other exit than the budget, so it relies on g.put to lower the variable passed
  // in. If the cover used the last of it, the album gets no tracks. The running number keeps names
  // apart even when a title comes up twice, and simply grows wider after 99.
  for (uint64_t i = 1; budget > 0; ++i) {
    char num[16];
    std::snprintf(num, sizeof num, "%02u - ", static_cast<unsigned>(i));
    std::string name = num + (g.rng.chance(1, 10) ? std::string(g.rng.pick(kForeign)) : title(g.rng)) + ext;
    g.put(d, budget, std::move(name), sizeFor(g.rng, ext));
  }
}

void kArtist(Gen &g, Dir &d, uint64_t budget) {
  // Plans about one album per twelve files and at least one, so a budget of 30 gives two. Half of
  // the albums get a year in front, taken from the folder's time window.
  g.subdirs(d, budget, std::max<uint64_t>(1, budget / 12), [](Gen &g2, Dir &d2) {
    std::string name = g2.rng.chance(1, 2) ? when(g2.timeIn(d2.when), "%Y - ") : std::string();
    name += g2.rng.chance(1, 8) ? std::string(g2.rng.pick(kForeign)) : title(g2.rng);
    return Child{std::move(name), kAlbum};
  });
}

void videoFile(Gen &g, Dir &d) {
  Rng &r = g.rng;
  switch (r.below(5)) {
    case 0: {
      char buf[32];
      // The episode number is the folder's counter, so it does not repeat within a folder, while
      // the season is drawn anew for each file. The longest result is 29 bytes with its
      // terminator, which fits the 32.
      std::snprintf(buf, sizeof buf, ".S%02uE%02u.1080p.WEB-DL", static_cast<unsigned>(r.range(1, 8)), ++d.seq);
      std::string show = title(r);
      // Turns spaces into dots to match the release suffix: "Blue River" ends up like
      // "Blue.River.S03E01.1080p.WEB-DL.mkv".
      for (char &c : show)
        if (c == ' ') c = '.';
      return sized(g, d, show + buf + (r.chance(1, 4) ? ".srt" : ".mkv"));
    }
    case 1:
      return sized(g, d, when(g.timeIn(d.when), "VID_%Y%m%d_%H%M%S.mp4"));
    case 2:
      return sized(g, d, when(g.timeIn(d.when), "Screencast from %Y-%m-%d %H-%M-%S.webm"));
    default: {
      static constexpr std::string_view kExts[] = {".mp4", ".mkv", ".mov", ".avi", ".webm"};
      return sized(g, d, title(r) + std::string(r.pick(kExts)));
    }
  }
}

const Shape &videoShape() {
  static const Shape s{videoFile, titledSub, 6, 2, 2};
  return s;
}

// ---- Desktop programs' folders -------------------------------------------------

void configFile(Gen &g, Dir &d) {
  Rng &r = g.rng;
  static constexpr std::string_view kNames[] = {"settings.json", "config", "config.toml", "config.yaml", "keybindings.json",
                                                "user-dirs.dirs", "mimeapps.list", "monitors.xml", "state.json",
                                                "recently-used.xbel", "bookmarks", "gtk.css", "init.lua", "history"};
  if (r.chance(1, 2)) return sized(g, d, std::string(r.pick(kNames)));
  static constexpr std::string_view kExts[] = {".conf", ".ini", ".json", ".xml", ".desktop", ".rc", ".lua", ".db"};
  sized(g, d, ident(r, r.chance(1, 2) ? Case::Kebab : Case::Pascal, 2) + std::string(r.pick(kExts)));
}

// Declared ahead because configSub hands it out as a filler before its definition.
void chromeProfile(Gen &g, Dir &d, uint64_t budget);

// Depth decides the names. Where d.rel is 0, one folder in twelve is a browser profile and the
// rest are named after programs; further down the names are made up. The depth is tested before
// the chance, so deeper folders do not consume a random draw for it.
Child configSub(Gen &g, Dir &d) {
  Rng &r = g.rng;
  static constexpr std::string_view kApps[] = {
      "Code", "gtk-3.0", "gtk-4.0", "pulse", "autostart", "systemd", "dconf", "nvim", "libreoffice", "vlc", "gimp",
      "inkscape", "obs-studio", "Slack", "discord", "Signal", "keepassxc", "htop", "fish", "kitty", "alacritty",
      "Mousepad", "evolution", "goa-1.0", "ibus", "fontconfig", "enchant", "JetBrains", "Thunar", "xfce4", "kdeconnect",
      "menus", "procps", "gnome-session", "Element", "Typora", "qBittorrent", "transmission", "calibre", "rclone"};
  if (d.rel == 0 && r.chance(1, 12)) return {r.chance(1, 2) ? "google-chrome" : "chromium", chromeProfile};
  if (d.rel == 0) return {std::string(r.pick(kApps)), {}};
  return {ident(r, r.chance(1, 2) ? Case::Snake : Case::Pascal, 2), {}};
}

const Shape &configShape() {
  static const Shape s{configFile, configSub, 4, 4, 4};
  return s;
}

// One counter numbers both the logs and the tables, so a number appears once per folder whatever
// its extension: 000001.ldb, 000002.log, 000003.ldb.
void leveldbFile(Gen &g, Dir &d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%06u.%s", ++d.seq, g.rng.chance(1, 6) ? "log" : "ldb");
  g.file(d, buf, g.rng.logUniform(100, 4 << 20));
}

// Builds a browser's data folder from two local functions: extensions makes the extension folders,
// and profile lays down the fixed files and then the storage folders, extensions among them. Both
// profiles at the end use the same function and differ only in their random draws and their share.
void chromeProfile(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, "Local State", g.rng.range(5000, 80000));
  auto extensions = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.subdirs(d2, b, std::max<uint64_t>(1, b / 150), [](Gen &g3, Dir &) {
      // Extension ids are 32 letters from a to p.
      std::string id = hex(g3.rng, 32);
      // Maps hex digits to letters by value: '0' to '9' become a to j, and 'a' to 'f' become k to
      // p, so '7' gives 'h' and 'c' gives 'm'. It depends on lower-case digits; an upper-case 'A'
      // would come out as 'K'.
      for (char &c : id) c = static_cast<char>('a' + (c <= '9' ? c - '0' : c - 'a' + 10));
      return Child{id, [](Gen &g4, Dir &d4, uint64_t b4) {
                     g4.children(d4, b4, {{version(g4.rng) + "_0", inLang(Lang::Web, kSrc)}});
                   }};
    });
  };
  // Holds a copy of extensions rather than a reference, so it stays usable wherever the child that
  // carries it is run.
  auto profile = [extensions](Gen &g2, Dir &d2, uint64_t b) {
    for (std::string_view f : {"Preferences", "Secure Preferences", "History", "Cookies", "Favicons", "Login Data",
                               "Web Data", "Top Sites", "Bookmarks", "Visited Links", "Network Action Predictor"})
      g2.put(d2, b, std::string(f), g2.rng.logUniform(4000, 40 << 20));
    g2.children(d2, b,
                {{"Extensions", extensions, 4},
                 {"IndexedDB", [](Gen &g3, Dir &d3, uint64_t b3) {
                    // Plans one site database per twenty files, and at least one. Each becomes a
                    // folder of numbered database files named after an invented site.
                    g3.subdirs(d3, b3, std::max<uint64_t>(1, b3 / 20), [](Gen &g4, Dir &) {
                      return Child{"https_" + ident(g4.rng, Case::Lower, 2) + ".com_0.indexeddb.leveldb", flatOf(leveldbFile)};
                    });
                  }, 2},
                 {"Local Storage", [](Gen &g3, Dir &d3, uint64_t b3) { g3.children(d3, b3, {{"leveldb", flatOf(leveldbFile)}}); }, 1},
                 {"Service Worker", [](Gen &g3, Dir &d3, uint64_t b3) {
                    // Nests three levels of generated names: a 40-digit folder per site, a folder
                    // in the 8-4-4-4-12 form of a GUID, and files of 16 digits ending in "_0".
                    // This gives long paths made almost wholly of hex digits.
                    g3.children(d3, b3, {{"CacheStorage", [](Gen &g4, Dir &d4, uint64_t b4) {
                                            g4.subdirs(d4, b4, std::max<uint64_t>(1, b4 / 40), [](Gen &g5, Dir &) {
                                              return Child{hex(g5.rng, 40), [](Gen &g6, Dir &d6, uint64_t b6) {
                                                             g6.children(d6, b6, {{hex(g6.rng, 8) + "-" + hex(g6.rng, 4) + "-" + hex(g6.rng, 4) + "-" +
                                                                                       hex(g6.rng, 4) + "-" + hex(g6.rng, 12),
                                                                                   flatOf([](Gen &g7, Dir &d7) {
                                                                                     g7.file(d7, hex(g7.rng, 16) + "_0", g7.rng.logUniform(200, 2 << 20));
                                                                                   })}});
                                                           }};
                                            });
                                          }}});
                  }, 3}});
  };
  g.children(d, budget, {{"Default", profile, 8}, {"Profile 1", profile, 2}});
}

// Shared by the cache folders whose files are named by a hash. Pass an empty string for no
// extension; a null pointer cannot be appended to a std::string.
void hexName(Gen &g, Dir &d, size_t len, bool upper, const char *ext) {
  g.file(d, hex(g.rng, len, upper) + ext, g.rng.logUniform(100, 2 << 20));
}

Child hexDigitSub(Gen &, Dir &d) {
  // An odd step walks all 16 digits before repeating one.
  static constexpr char kDigits[] = "0123456789abcdef";
  // With a salt of 3, nsub values of 1, 2 and 3 give 10, 17 and 24, which reduce to the digits a,
  // 1 and 8. An even step would visit at most half of the digits before repeating.
  return {std::string(1, kDigits[(d.salt + d.nsub * 7) % 16]), {}};
}

Child hexPairSub(Gen &, Dir &d) {
  char name[3];
  // The same walk over 256 names: 167 is odd, so it shares no factor with 256 and no pair repeats
  // until all have been used. From a salt of 0 the first names are a7 and 4e. The mask keeps the
  // result to two digits, which with the terminator fill the three bytes.
  std::snprintf(name, sizeof name, "%02x", static_cast<unsigned>((d.salt + d.nsub * 167) & 0xff));
  return {name, {}};
}

// pip's HTTP cache nests five single hex digits deep before its files.
const Shape &pipShape() {
  // hexDigitSub has sixteen names to give, so a folder with more children than that would have to
  // repeat one.
  static const Shape s{[](Gen &g, Dir &d) { hexName(g, d, 56, false, ""); }, hexDigitSub, 0, 4, 5, 16};
  return s;
}

// go-build, mesa and similar caches: one level of two-digit folders.
const Shape &hexPairShape() {
  // Files come in two kinds, told apart by the suffix, with even odds. The 256 matches the number
  // of distinct names hexPairSub can produce.
  static const Shape s{[](Gen &g, Dir &d) { hexName(g, d, 64, false, g.rng.chance(1, 2) ? "-a" : "-d"); }, hexPairSub,
                       0, 64, 1, 256};
  return s;
}

// Fills the cache folder: two small marker files, then one subfolder per program. The local
// functions build the deeper layouts, and the table at the end ties them to folder names. Many
// names here are hashes, so the tree is rich in files no person would have named.
void kCache(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, "CACHEDIR.TAG", 43);
  // An empty file, so a size of zero occurs in the tree.
  g.put(d, budget, "motd.legal-displayed", 0);
  // The names in the list are nested one inside the other, and the function after them fills the
  // innermost folder. The profile's random prefix is drawn here on its own, separately from the
  // one kHome draws for .mozilla.
  auto firefox = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.chain(d2, b, {"firefox", alnum(g2.rng, 8) + ".default-release", "cache2"}, [](Gen &g3, Dir &d3, uint64_t b3) {
      g3.put(d3, b3, "index", g3.rng.range(20000, 900000));
      g3.children(d3, b3, {{"entries", flatOf([](Gen &g4, Dir &d4) { hexName(g4, d4, 40, true, ""); }), 20},
                           {"doomed", {}, 0}});
    });
  };
  auto thumbnails = [](Gen &g2, Dir &d2, uint64_t b) {
    // Kept as a named function because three thumbnail sizes share it; the sizes differ in the
    // number of files, not in how they are named.
    const FileFn thumb = [](Gen &g3, Dir &d3) { g3.file(d3, hex(g3.rng, 32) + ".png", g3.rng.logUniform(2000, 60000)); };
    g2.children(d2, b, {{"normal", flatOf(thumb), 6}, {"large", flatOf(thumb), 3}, {"x-large", flatOf(thumb), 1}, {"fail", {}, 0}});
  };
  auto chrome = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.chain(d2, b, {"Default", "Cache", "Cache_Data"}, [](Gen &g3, Dir &d3, uint64_t b3) {
      // The five fixed files come first at 1 MiB each, and g.flat then uses what is left of the
      // budget for the numbered ones.
      for (std::string_view f : {"index", "data_0", "data_1", "data_2", "data_3"}) g3.put(d3, b3, std::string(f), 1 << 20);
      g3.flat(d3, b3, [](Gen &g4, Dir &d4) {
        char buf[16];
        // The counter is printed in hex, so the tenth file is f_00000a.
        std::snprintf(buf, sizeof buf, "f_%06x", ++d4.seq);
        g4.file(d4, buf, g4.rng.logUniform(16000, 4 << 20));
      });
    });
  };
  auto yarn = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.chain(d2, b, {"v6"}, [](Gen &g3, Dir &d3, uint64_t b3) {
      g3.subdirs(d3, b3, std::max<uint64_t>(1, b3 / 40), [](Gen &g4, Dir &) {
        // The package name appears twice, in the outer folder and under node_modules, and must be
        // the same in both. It is therefore drawn once into a string, and the inner function takes
        // its own copy, since this variable is gone by the time that function runs.
        const std::string pkg(g4.rng.pick(kPackages));
        return Child{"npm-" + pkg + "-" + version(g4.rng) + "-" + hex(g4.rng, 40) + "-integrity",
                     [pkg](Gen &g5, Dir &d5, uint64_t b5) {
                       g5.chain(d5, b5, {"node_modules", pkg}, inLang(Lang::Js, kSrc));
                     }};
      });
    });
  };
  auto jetbrains = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.chain(d2, b, {"IntelliJIdea2023.2"}, [](Gen &g3, Dir &d3, uint64_t b3) {
      g3.children(d3, b3, {{"caches", shaped(hexPairShape()), 3}, {"index", shaped(hexPairShape()), 5}, {"log", flatOf(configFile), 0, 6}});
    });
  };
  g.children(d, budget,
             {{"mozilla", firefox, 25},
              {"thumbnails", thumbnails, 15},
              {"pip", [](Gen &g2, Dir &d2, uint64_t b) { g2.chain(d2, b, {"http-v2"}, shaped(pipShape())); }, 10},
              {"go-build", shaped(hexPairShape()), 8},
              {"google-chrome", chrome, 10},
              {"yarn", yarn, 8},
              {"mesa_shader_cache", shaped(hexPairShape()), 3},
              {"JetBrains", jetbrains, 5},
              {"fontconfig", flatOf([](Gen &g2, Dir &d2) { hexName(g2, d2, 32, false, "-le64.cache-9"); }), 0, 30},
              {"sessions", {}, 0}});
}

// Lays down the fixed files of a Firefox profile, each sized by its own name, and then the
// per-site storage. The same sites function serves both the default and the permanent store.
void mozillaProfile(Gen &g, Dir &d, uint64_t budget) {
  for (std::string_view f : {"places.sqlite", "cookies.sqlite", "favicons.sqlite", "formhistory.sqlite", "prefs.js",
                             "times.json", "cert9.db", "key4.db", "logins.json", "sessionstore.jsonlz4",
                             "extensions.json", "handlers.json", "permissions.sqlite", "webappsstore.sqlite"})
    g.put(d, budget, std::string(f), sizeFor(g.rng, f));
  auto sites = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.subdirs(d2, b, std::max<uint64_t>(1, b / 8), [](Gen &g3, Dir &) {
      return Child{"https+++" + std::string(g3.rng.chance(1, 2) ? "www." : "") + ident(g3.rng, Case::Lower, 2) + ".com",
                   [](Gen &g4, Dir &d4, uint64_t b4) {
                     g4.children(d4, b4, {{"idb", flatOf([](Gen &g5, Dir &d5) { sized(g5, d5, hex(g5.rng, 10) + "dggerseqstqo.sqlite"); }), 3},
                                          {"cache", flatOf([](Gen &g5, Dir &d5) { g5.file(d5, hex(g5.rng, 16), g5.rng.logUniform(100, 1 << 20)); }), 2},
                                          {"ls", flatOf([](Gen &g5, Dir &d5) { sized(g5, d5, "data.sqlite"); }), 0, 1}});
                   }};
    });
  };
  g.children(d, budget,
             {{"storage", [sites](Gen &g2, Dir &d2, uint64_t b) { g2.children(d2, b, {{"default", sites, 10}, {"permanent", sites, 1}}); }, 10},
              {"extensions", flatOf([](Gen &g2, Dir &d2) { sized(g2, d2, "{" + hex(g2.rng, 8) + "-" + hex(g2.rng, 4) + "}.xpi"); }), 0, 6},
              {"sessionstore-backups", flatOf([](Gen &g2, Dir &d2) { sized(g2, d2, "recovery.baklz4"); }), 0, 2},
              {"datareporting", {}, 0}});
}

// Builds a Maildir file name, which records facts about the message: delivery time, a unique part,
// host, size and flags. The flag letters after ":2," stand for replied (R) and seen (S), and are
// kept in alphabetical order.
void mailFile(Gen &g, Dir &d) {
  const int64_t t = g.timeIn(d.when);
  // Drawn before the name because S= in the name must equal the real file size. W= is the size
  // with CRLF line ends, set here at one fiftieth more: 5000 bytes give W=5100.
  const uint64_t size = g.rng.logUniform(800, 8 << 20);
  std::string name = std::to_string(t) + ".M" + std::to_string(g.rng.range(100000, 999999)) + "P" +
                     std::to_string(g.rng.range(1000, 99999)) + ".laptop,S=" + std::to_string(size) +
                     ",W=" + std::to_string(size + size / 50) + ":2," + (g.rng.chance(1, 2) ? "S" : "RS");
  g.file(d, std::move(name), size, t);
}

void kMailFolder(Gen &g, Dir &d, uint64_t budget) {
  g.children(d, budget, {{"cur", flatOf(mailFile), 30}, {"new", flatOf(mailFile), 1}, {"tmp", {}, 0}});
}

// Builds the mailbox with its inbox folders at the top. Other mail folders are siblings with a
// leading dot, and their nesting is written in the name: ".Archive.2014" belongs under ".Archive"
// but lies beside it on disk.
void kMaildir(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, "dovecot-uidlist", g.rng.range(1000, 400000));
  g.put(d, budget, "subscriptions", g.rng.range(20, 200));
  std::vector<Child> kids{{"cur", flatOf(mailFile), 40}, {"new", flatOf(mailFile), 2}, {"tmp", {}, 0}};
  for (std::string_view f : {".Sent", ".Drafts", ".Trash", ".Junk", ".Archive"}) kids.push_back({std::string(f), kMailFolder, 8});
  // Steps by two years, which adds six archive folders, 2014 to 2024.
  for (int y = 2014; y <= 2024; y += 2) kids.push_back({".Archive." + std::to_string(y), kMailFolder, 3});
  g.children(d, budget, std::move(kids));
}

// ---- An old system's backup ------------------------------------------------------
//
// Files copied from an old Windows disk keep the Latin-1 bytes that system
// wrote for accented letters, and so are not valid UTF-8; one name has
// Shift-JIS bytes. Search tools must still list them.

void legacyFile(Gen &g, Dir &d) {
  Rng &r = g.rng;
  // The first two files at the top of the backup get fixed names, so both odd encodings are
  // present whenever at least two files are made there. d.seq counts them and stops at 2; from
  // then on, and in deeper folders, names are random.
  if (d.rel == 0 && d.seq < 2) {
    ++d.seq;
    if (d.seq == 1) return g.file(d, latin1("Résumé 2009.doc"), sizeFor(r, "x.doc"));
    // A hex escape runs on for as long as hex digits follow. The dot after \x67 ends it; a letter
    // from a to f in that place would be read as part of the escape. The byte 0x83 cannot start a
    // UTF-8 character, which makes the name invalid as UTF-8.
    return g.file(d, "\x83\x65\x83\x58\x83\x67.txt", 2048);  // "テスト" in Shift-JIS
  }
  static constexpr std::string_view kExts[] = {".doc", ".xls", ".wps", ".wpd", ".mdb", ".bmp", ".JPG", ".txt", ".pst", ".ppt"};
  // Of ten values, three give a name with Latin-1 bytes, two a camera number, one a shortened
  // DOS-style name and four a plain title.
  const uint64_t k = r.below(10);
  std::string name;
  if (k < 3) name = latin1(r.pick(kLatin1)) + " " + title(r);
  else if (k < 5) name = "DSCN" + std::to_string(r.range(1000, 9999));
  else if (k < 6) name = "BRIEF~" + std::to_string(r.range(1, 9));
  else name = title(r);
  sized(g, d, name + std::string(r.pick(kExts)));
}

Child legacySub(Gen &g, Dir &) {
  static constexpr std::string_view kNames[] = {"Eigene Bilder", "Eigene Musik", "Briefe", "Rechnungen", "Spiele",
                                                "Urlaub 2008", "Programme", "Mes documents", "Mis documentos"};
  // A third of the folders carry Latin-1 bytes themselves, so files below them have a path that is
  // not valid UTF-8 even when their own name is plain.
  if (g.rng.chance(1, 3)) return {latin1(g.rng.pick(kLatin1)), {}};
  return {std::string(g.rng.pick(kNames)), {}};
}

const Shape &legacyShape() {
  static const Shape s{legacyFile, legacySub, 12, 3, 3};
  return s;
}

// ---- Smaller pieces ----------------------------------------------------------------

void kLocalShare(Gen &g, Dir &d, uint64_t budget) {
  g.put(d, budget, "recently-used.xbel", g.rng.range(2000, 400000));
  auto trash = [](Gen &g2, Dir &d2, uint64_t b) {
    g2.children(d2, b,
                {{"files", kDocs, 4},
                 {"info", flatOf([](Gen &g3, Dir &d3) { g3.file(d3, title(g3.rng) + ".trashinfo", g3.rng.range(60, 300)); }), 1},
                 {"expunged", {}, 0}});
  };
  auto steam = [](Gen &g2, Dir &d2, uint64_t b) {
    // Being static, the shape can be used inside the nested functions below without a capture, and
    // it outlives the call that first builds it. A plain local would need capturing and could be
    // gone when a game folder is filled.
    static const Shape game{[](Gen &g3, Dir &d3) {
                              static constexpr std::string_view kExts[] = {".pak", ".dll", ".so", ".ogg", ".png",
                                                                           ".dds", ".bank", ".json", ".lua", ".wav"};
                              sized(g3, d3, ident(g3.rng, Case::Snake, 2) + std::string(g3.rng.pick(kExts)));
                            },
                            [](Gen &g3, Dir &) {
                              static constexpr std::string_view kDirs[] = {"Data", "Assets", "Audio", "Textures", "Maps",
                                                                           "Shaders", "Localization", "Movies", "bin"};
                              return Child{std::string(g3.rng.pick(kDirs)), {}};
                            },
                            20, 3, 4};
    g2.chain(d2, b, {"steamapps", "common"}, [](Gen &g3, Dir &d3, uint64_t b3) {
      // Plans one game per 3000 files and at least one, so the game folders are few but large.
      g3.subdirs(d3, b3, std::max<uint64_t>(1, b3 / 3000), [](Gen &g4, Dir &) {
        return Child{title(g4.rng), shaped(game)};
      });
    });
  };
  g.children(d, budget,
             {{"Trash", trash, 3},
              {"Steam", steam, 5},
              {"applications", flatOf([](Gen &g2, Dir &d2) { sized(g2, d2, ident(g2.rng, Case::Kebab, 2) + ".desktop"); }), 0, 12},
              {"fonts", flatOf([](Gen &g2, Dir &d2) { sized(g2, d2, ident(g2.rng, Case::Pascal, 2) + (g2.rng.chance(1, 2) ? "-Regular.ttf" : "-Bold.otf")); }), 1},
              {"gnome-shell", shaped(configShape()), 1},
              {"nvim", [](Gen &g2, Dir &d2, uint64_t b) {
                 g2.chain(d2, b, {"site", "pack", "packer", "start"}, [](Gen &g3, Dir &d3, uint64_t b3) {
                   g3.subdirs(d3, b3, std::max<uint64_t>(1, b3 / 60), [](Gen &g4, Dir &) {
                     return Child{ident(g4.rng, Case::Kebab, 2) + ".nvim", kRepo};
                   });
                 });
               }, 2},
              {"keyrings", flatOf([](Gen &g2, Dir &d2) { sized(g2, d2, "login.keyring"); }), 0, 1}});
}

void kLocal(Gen &g, Dir &d, uint64_t budget) {
  g.children(d, budget,
             {{"share", kLocalShare, 6},
              {"lib", [](Gen &g2, Dir &d2, uint64_t b) { g2.chain(d2, b, {"python3.11", "site-packages"}, kSitePackages); }, 3},
              {"bin", [](Gen &g2, Dir &d2, uint64_t b) {
                 // An absolute target that leads out of the generated tree. A tool that follows
                 // links leaves the home folder here, and the link dangles where that program is
                 // not installed.
                 g2.putLink(d2, b, "code", "/usr/share/code/bin/code");
                 // These names have no extension, as is usual for commands, so their type cannot
                 // be told from the name.
                 g2.flat(d2, b, [](Gen &g3, Dir &d3) { sized(g3, d3, ident(g3.rng, Case::Kebab, 2)); });
               }, 0, 8},
              {"state", shaped(configShape()), 0, 6}});
}

// Starts with two links and four launchers, then fills the rest like a documents folder, with the
// same file and subfolder functions as docShape but smaller limits on depth.
void kDesktop(Gen &g, Dir &d, uint64_t budget) {
  g.putLink(d, budget, "Projects", "../Projects");
  // Relative targets are resolved from the Desktop folder itself. They depend on names set
  // elsewhere: Projects and Pictures in kHome, Photos in kPictures and the year in kPhotoYears.
  // Renaming one of those leaves a link dangling.
  g.putLink(d, budget, "old photos", "../Pictures/Photos/2013");
  for (int i = 0; i < 4; ++i) g.put(d, budget, ident(g.rng, Case::Kebab, 2) + ".desktop", sizeFor(g.rng, "x.desktop"));
  static const Shape desktop{docFile, docSub, 15, 2, 2};
  g.fill(d, budget, desktop);
}

// Puts the six standard files first; what the budget still allows becomes further keys with a
// short made-up suffix.
void kSsh(Gen &g, Dir &d, uint64_t budget) {
  for (std::string_view f : {"id_ed25519", "id_ed25519.pub", "known_hosts", "config", "known_hosts.old", "authorized_keys"})
    g.put(d, budget, std::string(f), g.rng.range(80, 9000));
  g.flat(d, budget, [](Gen &g2, Dir &d2) { g2.file(d2, "id_rsa_" + ident(g2.rng, Case::Lower, 1), 2602); });
}

}  // namespace

// Makes one folder for each of the fourteen years 2012 to 2025 and gives its filler a matching
// time window. kWebSite uses the same layout for its uploads.
void kPhotoYears(Gen &g, Dir &d, uint64_t budget) {
  std::vector<Child> kids;
  for (int year = 2012; year <= 2025; ++year) {
    // kAllTime.lo is taken as the start of 2012. 31556952 is the number of seconds in a mean
    // Gregorian year of 365.2425 days, so window edges can lie a little off the real New Year. The
    // cast makes the product 64 bits wide.
    const int64_t lo = kAllTime.lo + static_cast<int64_t>(year - 2012) * 31556952;
    kids.push_back({std::to_string(year), [lo](Gen &g2, Dir &d2, uint64_t b) {
                      // Set before the fill, since photos and event folders both draw their dates
                      // from d.when. The min keeps the last window from running past the end of
                      // the overall time range.
                      d2.when = Window{lo, std::min(lo + 31556952, kAllTime.hi)};
                      g2.fill(d2, b, photoYearShape());
                    }, g.rng.logUniform(1, 64)});
  }
  g.children(d, budget, std::move(kids));
}

void kMusic(Gen &g, Dir &d, uint64_t budget) {
  if (g.rng.chance(1, 2)) g.put(d, budget, "playlist.m3u", g.rng.range(200, 20000));
  g.subdirs(d, budget, std::max<uint64_t>(1, budget / 40), [](Gen &g2, Dir &d2) {
    // While nsub is within the list, half of the folders take a real artist. The step of 5 shares
    // no factor with the 34 entries, so nsub 1 to 34 lands on 34 different names; a list whose
    // length is a multiple of 5 would repeat some. Later folders get an invented band name.
    std::string name = d2.nsub <= std::size(kArtists) && g2.rng.chance(1, 2)
                           ? std::string(kArtists[(d2.salt + d2.nsub * 5) % std::size(kArtists)])
                           : "The " + capitalized(g2.rng.pick(kAdjectives)) + " " + capitalized(g2.rng.pick(kNouns));
    return Child{std::move(name), kArtist};
  });
}

void kWebSite(Gen &g, Dir &d, uint64_t budget) {
  for (std::string_view f : {"index.html", "robots.txt", "favicon.ico", ".htaccess"}) g.put(d, budget, std::string(f), sizeFor(g.rng, f));
  g.children(d, budget,
             {{"wp-content", [](Gen &g2, Dir &d2, uint64_t b) { g2.chain(d2, b, {"uploads"}, kPhotoYears); }, 6},
              {"css", inLang(Lang::Web, kSrc), 1},
              {"js", inLang(Lang::Js, kSrc), 1},
              {"images", flatOf(artFile), 2}});
}

// The root of the whole home folder. Each dot-file is present four times in five, so homes differ,
// and the table then shares the budget out among the folders built by the functions above and by
// other kinds such as projects and package caches.
void kHome(Gen &g, Dir &d, uint64_t budget) {
  for (std::string_view f : {".bashrc", ".profile", ".bash_logout", ".bash_history", ".gitconfig", ".viminfo",
                             ".lesshst", ".wget-hsts", ".python_history", ".Xauthority", ".selected_editor"})
    if (g.rng.chance(4, 5)) g.put(d, budget, std::string(f), g.rng.range(20, 60000));
  g.children(d, budget,
             {{"Documents", kDocs, 90},
              {"Projects", kProjects, 280},
              {"Pictures", kPictures, 100},
              {".cache", kCache, 120},
              {"Downloads", shaped(downloadShape()), 60},
              {"Music", kMusic, 45},
              {".local", kLocal, 50},
              {".config", shaped(configShape()), 30},
              {"Maildir", kMaildir, 25},
              {".npm", kNpmCache, 25},
              {".vscode", [](Gen &g2, Dir &d2, uint64_t b) { g2.chain(d2, b, {"extensions"}, kEditorExtensions); }, 20},
              {".cargo", kCargoHome, 20},
              {".mozilla", [](Gen &g2, Dir &d2, uint64_t b) {
                 // The two index files lie beside the profile, not in it. The profile's random
                 // prefix is drawn while this list is being built, once per home.
                 g2.chain(d2, b, {"firefox"}, [](Gen &g3, Dir &d3, uint64_t b3) {
                   g3.put(d3, b3, "profiles.ini", 240);
                   g3.put(d3, b3, "installs.ini", 120);
                   g3.children(d3, b3, {{alnum(g3.rng, 8) + ".default-release", mozillaProfile, 10}, {"Crash Reports", {}, 0}});
                 });
               }, 15},
              {"go", kGoPath, 15},
              {"Desktop", kDesktop, 8},
              {"Videos", shaped(videoShape()), 6},
              {"Old PC backup", shaped(legacyShape()), 1},
              {".ssh", kSsh, 0, 6},
              {"Templates", {}, 0},
              {"Public", {}, 0}});
}

}  // namespace corpus
