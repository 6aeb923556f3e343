// The search socket: `vtl search` sends its query to the running Vantrel of
// the same user, which answers from the index it holds in memory.
//
// Both sockets of the program (the hand-over one and the search one) live in
// a folder only their user can enter: $XDG_RUNTIME_DIR, or else
// "<tmp>/vantrel-<uid>", made with mode 0700 and used only while it is a real
// folder (not a link) owned by the user with mode 0700.
//
// One connection carries one request and one answer, each a 12-byte head
// (magic, version, status or request type, body length) and a bounded body:
//
//   request  "VTLQ" v1 type 1, body: the index file's device and inode, the
//            search record's numbers, the row limit, the query text and the
//            extension list (each present-flag, length, bytes)
//   answer   "VTLA" v1 status, body when status is ok: the rows printed
//            (count), the engine's milliseconds, then count paths (length,
//            bytes)
//
// Both ends check the peer's user id (SO_PEERCRED) and hang up on another
// user. Every call on the socket has a deadline, so a hung or dying peer
// costs at most that long.
#pragma once

#include "vtl_core.h"
#include "vtl_facts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vtlq {

constexpr uint16_t kVersion = 1;
constexpr uint32_t kMaxRequestBody = 64 * 1024;        // a query is at most a few KiB
constexpr uint32_t kMaxAnswerBody = 64u * 1024 * 1024;  // 4000 rows of long paths
constexpr uint32_t kMaxRows = vtlfacts::kSearchCapacity;  // the rows one search can have

// The folder of this user's sockets (see above); creates the fallback
// folder when it is missing. False, with a reason in `err`, when no safe
// folder can be had.
bool runtime_dir(std::string *dir, std::string *err);
// "<runtime_dir>/vantrel.socket" and "<runtime_dir>/vantrel-search.socket";
// empty when there is no safe folder.
std::string handover_socket_path();
std::string search_socket_path();

// One search as `vtl search` runs it on an index.
struct Request {
  uint64_t dev = 0, ino = 0;  // the index file the client would read
  vtl_query q{};              // text and exts point into the strings below
  std::string text, exts;
  bool has_text = false, has_exts = false;
  int32_t limit = 0;  // rows printed: the first `limit` of the engine's 4000
};

enum class Status : uint16_t {
  kOk = 0,
  kOtherIndex = 1,  // the instance holds another index file than the request's
  kNotReady = 2,    // the instance has no index yet
  kBadRequest = 3,  // malformed, oversized or of another version
};

struct Answer {
  Status status = Status::kBadRequest;
  double ms = 0;                   // the engine's time for the search
  std::vector<std::string> paths;  // the rows, in order, byte for byte
};

std::vector<char> encode(const Request &r);
// Fills `r` from a request body; false when it is malformed. r.q's string
// pointers point into r's strings.
bool decode(const char *body, size_t n, Request *r);
std::vector<char> encode(const Answer &a);
bool decode(const char *body, size_t n, Answer *a);

// The outcome of asking the instance.
enum class Asked {
  kAnswered,    // `answer` holds the instance's answer (any status)
  kNoInstance,  // nobody listens (no socket, or a socket left behind)
  kRefused,     // the socket belongs to another user
  kFailed,      // the instance did not answer in time, hung up or answered garbage
};

// Sends `r` to the socket at `path` and reads the answer, all within
// `timeout_ms`. `why` says what went wrong for kRefused and kFailed.
Asked ask(const std::string &path, const Request &r, int timeout_ms, Answer *answer,
          std::string *why);

// ---- The server's side ------------------------------------------------------

// A listening socket at `path` (a socket file left there by an ended
// instance is replaced), or -1 with errno set; EADDRINUSE when another
// instance answers there.
int listen_at(const std::string &path);
// The peer's user id of a connected socket, or -1.
long peer_uid(int fd);
// Reads one request from `fd` within `timeout_ms`. False when it is late,
// cut short or malformed; `bad_version` tells a request of another version,
// which deserves an answer saying so.
bool read_request(int fd, int timeout_ms, Request *r, bool *bad_version);
// Writes `a` within `timeout_ms`; false when the client went away or is late.
bool write_answer(int fd, const Answer &a, int timeout_ms);

}  // namespace vtlq
