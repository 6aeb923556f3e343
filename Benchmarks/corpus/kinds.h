// Kinds of folders the corpus is made of. Each fills one folder with exactly
// the budget it is handed (see gen.h).
#pragma once

#include <cstdint>

#include "gen.h"

namespace corpus {

// The corpus root: a machine's file system in miniature.
void kRoot(Gen &g, Dir &d, uint64_t budget);

// A person's home folder and what lives in it (kinds_home.cpp).
void kHome(Gen &g, Dir &d, uint64_t budget);
void kDocs(Gen &g, Dir &d, uint64_t budget);
void kPhotoYears(Gen &g, Dir &d, uint64_t budget);
void kMusic(Gen &g, Dir &d, uint64_t budget);
void kWebSite(Gen &g, Dir &d, uint64_t budget);

// Software projects and the trees tools build around them (kinds_dev.cpp).
void kProjects(Gen &g, Dir &d, uint64_t budget);
void kRepo(Gen &g, Dir &d, uint64_t budget);
void kSrc(Gen &g, Dir &d, uint64_t budget);          // source in d.lang
void kSourceRelease(Gen &g, Dir &d, uint64_t budget);  // an unpacked source tarball
void kNodeModules(Gen &g, Dir &d, uint64_t budget);
void kSitePackages(Gen &g, Dir &d, uint64_t budget);
void kNpmCache(Gen &g, Dir &d, uint64_t budget);
void kCargoHome(Gen &g, Dir &d, uint64_t budget);
void kGoPath(Gen &g, Dir &d, uint64_t budget);
void kEditorExtensions(Gen &g, Dir &d, uint64_t budget);
void kElectronApp(Gen &g, Dir &d, uint64_t budget);

// The operating system's folders (kinds_system.cpp).
void kUsr(Gen &g, Dir &d, uint64_t budget);
void kVar(Gen &g, Dir &d, uint64_t budget);
void kEtc(Gen &g, Dir &d, uint64_t budget);
void kOpt(Gen &g, Dir &d, uint64_t budget);
void kBoot(Gen &g, Dir &d, uint64_t budget);
void kTmp(Gen &g, Dir &d, uint64_t budget);
void kSrv(Gen &g, Dir &d, uint64_t budget);

// Small helpers shared by the kind files.
Kind flatOf(FileFn f);
Kind shaped(const Shape &shape);
Kind inLang(Lang lang, Kind k);

}  // namespace corpus
