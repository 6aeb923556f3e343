// Word lists and name builders for the corpus generator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rng.h"

namespace corpus {

enum class Case : uint8_t { Snake, Camel, Pascal, Kebab, Lower };

// Words a person uses for documents and folders.
inline constexpr std::string_view kNouns[] = {
    "report", "budget", "invoice", "summary", "notes", "plan", "draft", "proposal", "contract",
    "letter", "meeting", "agenda", "schedule", "review", "analysis", "presentation", "slides",
    "outline", "thesis", "chapter", "paper", "survey", "results", "data", "export", "backup",
    "archive", "photos", "recipe", "manual", "guide", "resume", "statement", "receipt", "ticket",
    "booking", "itinerary", "checklist", "roadmap", "design", "sketch", "mockup", "logo", "banner",
    "poster", "flyer", "brochure", "catalog", "inventory", "order", "quote", "estimate", "timesheet",
    "payroll", "minutes", "memo", "brief", "journal", "diary", "todo", "ideas", "lecture",
    "homework", "assignment", "exam", "syllabus", "transcript", "certificate", "application",
    "form", "policy", "handbook", "newsletter", "portfolio", "passport", "visa", "lease", "mortgage",
    "insurance", "warranty", "tax return", "pay slip", "bank statement", "cover letter",
    "wedding", "birthday", "vacation", "holiday", "trip", "party", "garden", "kitchen", "house",
    "car", "bike", "school", "university", "course", "project", "client", "vendor", "partner",
    "team", "kickoff", "retro", "sprint", "release", "launch", "campaign", "strategy", "forecast",
    "audit", "compliance", "training", "onboarding", "interview", "offer", "feedback", "goals",
};

inline constexpr std::string_view kAdjectives[] = {
    "final", "draft", "old", "new", "revised", "signed", "scanned", "updated", "annual", "monthly",
    "weekly", "quarterly", "personal", "shared", "internal", "public", "private", "copy", "edited",
    "approved", "rejected", "pending", "archived", "important", "urgent", "misc", "temp", "latest",
    "original", "short", "long", "full", "partial", "clean", "raw", "corrected", "translated",
    "printed", "complete", "preliminary", "official", "unofficial", "working", "backup", "spare",
    "first", "second", "third",
};

// Words programmers build identifiers from.
inline constexpr std::string_view kTech[] = {
    "parser", "lexer", "token", "buffer", "cache", "index", "query", "search", "render", "window",
    "widget", "view", "model", "controller", "service", "client", "server", "handler", "router",
    "config", "settings", "util", "helpers", "logger", "stream", "socket", "thread", "pool",
    "queue", "worker", "scheduler", "timer", "event", "signal", "message", "packet", "codec",
    "image", "texture", "shader", "mesh", "scene", "camera", "audio", "mixer", "player",
    "session", "auth", "user", "account", "profile", "payment", "cart", "product", "report",
    "export", "import", "sync", "storage", "file", "path", "node", "tree", "graph", "edge",
    "vertex", "matrix", "vector", "hash", "map", "set", "list", "array", "string", "format",
    "json", "xml", "yaml", "http", "request", "response", "middleware", "plugin", "module",
    "loader", "bundle", "compiler", "emitter", "visitor", "builder", "factory", "adapter", "proxy",
    "registry", "manager", "provider", "context", "state", "store", "reducer", "action", "effect",
    "hook", "component", "layout", "theme", "style", "button", "dialog", "menu", "toolbar",
    "table", "grid", "chart", "plot", "metrics", "stats", "bench", "test", "mock", "fixture",
    "sample", "demo", "main", "app", "core", "common", "base", "types", "errors", "constants",
    "version", "crypto", "cipher", "key", "cert", "resolver", "dns", "tcp", "udp", "frame",
    "decoder", "encoder", "allocator", "arena", "slab", "page", "block", "chunk", "segment",
    "journal", "snapshot", "migration", "schema", "record", "field", "column", "cursor", "batch",
};

inline constexpr std::string_view kPlaces[] = {
    "Berlin", "Paris", "London", "Tokyo", "Lisbon", "Madrid", "Rome", "Vienna", "Prague",
    "Oslo", "Helsinki", "Dublin", "Boston", "Seattle", "Denver", "Austin", "Chicago", "Toronto",
    "Montréal", "Zürich", "Kraków", "São Paulo", "Reykjavík", "Málaga", "Köln", "Göteborg",
    "Malmö", "Düsseldorf", "Bogotá", "Ciudad de México", "東京", "大阪", "北京", "上海", "서울",
    "Москва", "Αθήνα", "İstanbul", "Hà Nội", "Nice",
};

inline constexpr std::string_view kPeople[] = {
    "Anna", "Ben", "Clara", "David", "Emma", "Felix", "Grace", "Hugo", "Ida", "Jonas", "Kim",
    "Lena", "Max", "Nora", "Oscar", "Paula", "Quinn", "Rosa", "Sam", "Tom", "Uma", "Vera",
    "Will", "Zoe", "José", "Zoë", "Renée", "Björn", "Søren", "Łukasz", "Ana María", "François",
    "Jürgen", "Siobhán", "Ngọc", "Ahmed", "Priya", "Wei", "Yuki", "Min-jun", "太郎", "花子",
    "美咲", "李明", "王芳", "김민준", "Дмитрий", "Ελένη",
};

// Words and phrases in other scripts, as people name their own files.
inline constexpr std::string_view kForeign[] = {
    "Übersicht", "Rechnung", "Straße", "Kündigung", "Führerschein", "Bewerbung", "Lebenslauf",
    "café", "résumé", "naïve", "façade", "crème brûlée", "déjà vu", "élève", "réunion",
    "année", "presupuesto", "niño", "año", "canción", "información", "Ångström", "smörgåsbord",
    "høst", "ærlig", "jalapeño", "orçamento", "relatório", "ação", "łódź", "zażółć",
    "отчёт", "документы", "фотографии", "договор", "счёт", "会议记录", "报告", "照片", "合同",
    "发票", "简历", "写真", "報告書", "見積書", "履歴書", "議事録", "請求書", "사진", "문서",
    "보고서", "회의록", "εργασία", "σημειώσεις", "שיעורי בית", "מסמכים", "تقرير", "مستندات",
    "हिंदी नोट्स", "รายงาน", "tài liệu", "báo cáo", "ödev",
};

inline constexpr std::string_view kEmoji[] = {
    "🎉", "📁", "✅", "🚀", "❤️", "🙂", "📷", "🔥", "⭐", "🎵", "🏠", "💼", "📝", "🌴", "🐱", "☕",
};

// Words whose every letter Latin-1 has, for names an old system wrote in
// that encoding.
inline constexpr std::string_view kLatin1[] = {
    "Résumé", "Übersicht", "Größe", "Straße", "Müller", "Café", "Noël", "Ärger", "Bürger",
    "Prüfung", "Führung", "Änderung", "Señor", "Año nuevo", "Ação", "Ça va", "Éléments",
    "Dépenses", "Fête", "Brontë", "Ørsted", "Smörgås", "Høst", "München",
};

inline constexpr std::string_view kDocExts[] = {
    "pdf", "pdf", "pdf", "pdf", "docx", "docx", "docx", "xlsx", "xlsx", "pptx", "odt", "ods",
    "txt", "txt", "md", "csv", "rtf", "doc", "xls", "epub",
};

// Package names as npm, PyPI and distributions spell them.
inline constexpr std::string_view kPackages[] = {
    "react", "lodash", "chalk", "commander", "debug", "express", "axios", "moment", "uuid",
    "semver", "glob", "minimist", "yargs", "webpack", "rollup", "esbuild", "vite", "typescript",
    "eslint", "prettier", "jest", "mocha", "chai", "sinon", "rxjs", "tslib", "core-js", "zone.js",
    "classnames", "prop-types", "dotenv", "cross-env", "rimraf", "mkdirp", "fs-extra", "ws",
    "socket.io", "body-parser", "cookie", "qs", "mime", "mime-types", "ms", "inherits", "once",
    "wrappy", "readable-stream", "safe-buffer", "string_decoder", "util-deprecate", "acorn",
    "postcss", "autoprefixer", "sass", "less", "terser", "source-map", "picomatch", "micromatch",
    "braces", "fill-range", "to-regex-range", "is-number", "kind-of", "ansi-styles",
    "supports-color", "has-flag", "color-convert", "color-name", "escape-string-regexp",
    "js-tokens", "loose-envify", "scheduler", "regenerator-runtime", "graceful-fs", "signal-exit",
    "which", "isexe", "path-key", "shebang-command", "cross-spawn", "execa", "get-stream",
    "strip-ansi", "ansi-regex", "emoji-regex", "string-width", "wrap-ansi", "cliui", "y18n",
    "requests", "numpy", "pandas", "urllib3", "certifi", "idna",
};

// "a3f09c...": n lowercase (or upper-case) hexadecimal digits.
std::string hex(Rng &rng, size_t n, bool upper = false);
// n characters of [a-z0-9].
std::string alnum(Rng &rng, size_t n);
// The time `t` (UTC) through strftime's `format`.
std::string when(int64_t t, const char *format);
// "1.4.2", "0.23.0", "12.0.1" ...
std::string version(Rng &rng);
// An identifier of 1 to `maxWords` technical words in the given case.
std::string ident(Rng &rng, Case c, int maxWords = 3);
// "Quarterly budget review": words a person would give a document.
std::string title(Rng &rng);
// A word or short phrase for a folder a person made, in any script.
std::string folderTitle(Rng &rng);
// The UTF-8 text re-encoded as Latin-1 (invalid as UTF-8 whenever it has
// an accented letter); empty when it has a character Latin-1 lacks.
std::string latin1(std::string_view utf8);
// ASCII upper-casing of the first letter.
std::string capitalized(std::string_view s);

// A plausible size in bytes for a file of this name, from its extension.
uint64_t sizeFor(Rng &rng, std::string_view name);

}  // namespace corpus
