/*
 * Carries one search request and its answer between two processes over a Unix stream socket. Both
 * directions use the same shape: a fixed head with magic, version, a word and the body's length,
 * then a body of packed fields. The client side is ask(), which connects, checks who listens,
 * sends, and reads the answer under a single deadline. The listening side is split into steps that
 * the server calls in order: listen_at once, then peer_uid, read_request and write_answer for a
 * connection. Each encode and its decode must name the same fields in the same order, since
 * nothing in the body labels them.
 */
#include "query_socket.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vtlq {

namespace {

constexpr uint32_t kRequestMagic = 0x514c5456;  // "VTLQ" in memory order
constexpr uint32_t kAnswerMagic = 0x414c5456;   // "VTLA"
constexpr uint16_t kSearchRequest = 1;
// 4 (magic) + 2 (version) + 2 (word) + 4 (body length); finish_head and read_head use these
// offsets as plain numbers.
constexpr size_t kHeadSize = 12;

// ---- Encoding ---------------------------------------------------------------

template <typename T>
void put(std::vector<char> &out, T v) {
  // The value's bytes go out as they lie in memory, in host byte order and at the type's own
  // width, which suffices because both ends of a Unix socket run on one machine.
  const char *p = reinterpret_cast<const char *>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// A flag byte, a 32-bit length, then the bytes without a NUL: "abc" takes 1 + 4 + 3 = 8 bytes. The
// flag keeps an absent string apart from an empty one.
void put_string(std::vector<char> &out, bool present, const std::string &s) {
  put<uint8_t>(out, present ? 1 : 0);
  put<uint32_t>(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

void put_head(std::vector<char> &out, uint32_t magic, uint16_t word) {
  put<uint32_t>(out, magic);
  put<uint16_t>(out, kVersion);
  put<uint16_t>(out, word);
  put<uint32_t>(out, 0);  // the body's length, set by finish_head
}

// To be called last, on a buffer that began with put_head: the length sits at offset 8, and a
// buffer of 50 bytes gets 38 there.
void finish_head(std::vector<char> &out) {
  const uint32_t body = static_cast<uint32_t>(out.size() - kHeadSize);
  memcpy(out.data() + 8, &body, sizeof body);
}

// Reads fields off a body, never past its end.
struct Reader {
  // Points into the caller's buffer, which must outlive the reader; p and left move together.
  const char *p;
  size_t left;
  template <typename T>
  bool get(T *v) {
    if (left < sizeof *v) return false;
    memcpy(v, p, sizeof *v);
    p += sizeof *v;
    left -= sizeof *v;
    return true;
  }
  // The length is compared with what is left before anything is copied, so a length of 1000 with
  // 10 bytes remaining fails without asking for memory. After a failure the flag and length may
  // already be consumed, so reading cannot go on from there.
  bool get_string(std::string *s, bool *present) {
    uint8_t flag;
    uint32_t n;
    if (!get(&flag) || flag > 1 || !get(&n) || n > left) return false;
    s->assign(p, n);
    p += n;
    left -= n;
    if (present) *present = flag == 1;
    return true;
  }
};

// ---- Deadlines --------------------------------------------------------------

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits until `fd` is ready for `events`; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, ms_left(deadline));
    // The time left is worked out again on the next round, so signals do not lengthen the wait.
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) {
      // poll leaves errno alone on a time-out; ask() looks for ETIMEDOUT to word its message.
      if (rc == 0) errno = ETIMEDOUT;
      return false;
    }
    // A hang-up or socket error also makes poll return above zero; the caller's next send or recv
    // then meets it.
    return true;
  }
}

bool send_all(int fd, const char *p, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that could end
    // the program. MSG_DONTWAIT is needed because the server's accepted sockets are blocking, and
    // a blocked send would ignore the deadline.
    const ssize_t k = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) {
      p += k;
      n -= static_cast<size_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Reads exactly n bytes; false (errno 0 for an early end) otherwise.
bool recv_all(int fd, char *p, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    const ssize_t k = recv(fd, p, n, MSG_DONTWAIT);
    if (k > 0) {
      p += k;
      n -= static_cast<size_t>(k);
      continue;
    }
    if (k == 0) {
      // recv sets no errno at the end of the stream; zero makes describe() leave out a reason
      // rather than print a stale one.
      errno = 0;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_for(fd, POLLIN, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// The word is the request's kind in one direction and the answer's status in the other.
struct Head {
  uint32_t magic;
  uint16_t version, word;
  uint32_t body;
};

// Only splits the head into fields. Magic, version and body length are judged by the callers,
// which must do so before they size a buffer from h->body.
bool read_head(int fd, Head *h, Clock::time_point deadline) {
  char b[kHeadSize];
  if (!recv_all(fd, b, sizeof b, deadline)) return false;
  memcpy(&h->magic, b, 4);
  memcpy(&h->version, b + 4, 2);
  memcpy(&h->word, b + 6, 2);
  memcpy(&h->body, b + 8, 4);
  return true;
}

bool fill_address(const std::string &path, sockaddr_un *a) {
  *a = sockaddr_un{};
  a->sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, so that the zeroed array still ends in a NUL.
  if (path.empty() || path.size() >= sizeof a->sun_path) return false;
  memcpy(a->sun_path, path.data(), path.size());
  return true;
}

// Must be called before anything else can change errno.
std::string describe(const char *what) {
  return std::string(what) + (errno ? std::string(": ") + strerror(errno) : std::string());
}

}  // namespace

// ---- Folder and names -------------------------------------------------------

bool runtime_dir(std::string *dir, std::string *err) {
  struct stat st;
  const char *xdg = getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) {
    *dir = xdg;
    return true;
  }
  // No runtime folder: one of our own under the temporary folder. Its name
  // can be guessed, so another user may have made it first: it is used only
  // when it is a real folder of ours that nobody else may enter.
  const char *tmp = getenv("TMPDIR");
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const uid_t uid = getuid();
  *dir = base + "/vantrel-" + std::to_string(uid);
  // An existing folder is normal from the second run on; the checks below decide whether it may be
  // used.
  if (mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) {
    *err = "cannot make " + *dir + ": " + strerror(errno);
    return false;
  }
  // lstat looks at a symbolic link itself, so a link to some other folder fails the S_ISDIR test
  // below instead of being followed.
  if (lstat(dir->c_str(), &st) != 0) {
    *err = "cannot read " + *dir + ": " + strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 07777) != 0700) {
    *err = *dir + " is not a folder of this user with mode 0700";
    return false;
  }
  return true;
}

namespace {
// Empty when there is no usable folder; the reason is dropped. fill_address refuses an empty path,
// so ask() then reports no instance and listen_at fails.
std::string socket_in_runtime_dir(const char *name) {
  std::string dir, err;
  return runtime_dir(&dir, &err) ? dir + "/" + name : std::string();
}
}  // namespace

std::string handover_socket_path() { return socket_in_runtime_dir("vantrel.socket"); }
std::string search_socket_path() { return socket_in_runtime_dir("vantrel-search.socket"); }

// ---- Wire format ------------------------------------------------------------

std::vector<char> encode(const Request &r) {
  // The order and the field types are the wire format: changing either calls for a new kVersion,
  // or the two ends misread each other. The pointers q.text and q.exts are not sent; the strings
  // behind them are, at the end.
  std::vector<char> out;
  put_head(out, kRequestMagic, kSearchRequest);
  put(out, r.dev);
  put(out, r.ino);
  put(out, r.q.mode);
  put(out, r.q.keep_case);
  put(out, r.q.kind);
  put(out, r.q.min_size);
  put(out, r.q.max_size);
  put(out, r.q.mtime_min);
  put(out, r.q.mtime_max);
  put(out, r.q.sort);
  put(out, r.q.ascending);
  put(out, r.q.display_limit);
  put(out, r.limit);
  put_string(out, r.has_text, r.text);
  put_string(out, r.has_exts, r.exts);
  finish_head(out);
  return out;
}

bool decode(const char *body, size_t n, Request *r) {
  Reader in{body, n};
  *r = Request{};
  // The chain stops at the first field that does not fit, and bytes left over after the last one
  // fail as well.
  const bool ok = in.get(&r->dev) && in.get(&r->ino) && in.get(&r->q.mode) &&
                  in.get(&r->q.keep_case) && in.get(&r->q.kind) && in.get(&r->q.min_size) &&
                  in.get(&r->q.max_size) && in.get(&r->q.mtime_min) && in.get(&r->q.mtime_max) &&
                  in.get(&r->q.sort) && in.get(&r->q.ascending) && in.get(&r->q.display_limit) &&
                  in.get(&r->limit) && in.get_string(&r->text, &r->has_text) &&
                  in.get_string(&r->exts, &r->has_exts) && in.left == 0;
  if (!ok || r->limit < 0 || static_cast<uint32_t>(r->limit) > kMaxRows) return false;
  // The engine reads NUL-terminated strings: a NUL inside would cut them.
  if (r->text.find('\0') != std::string::npos || r->exts.find('\0') != std::string::npos)
    return false;
  // These point into r's own strings, so they hold only while r lives and its text and exts stay
  // unchanged.
  r->q.text = r->has_text ? r->text.c_str() : nullptr;
  r->q.exts = r->has_exts ? r->exts.c_str() : nullptr;
  return true;
}

std::vector<char> encode(const Answer &a) {
  std::vector<char> out;
  // The status travels in the head; any status but kOk is sent as the bare 12 bytes with an empty
  // body.
  put_head(out, kAnswerMagic, static_cast<uint16_t>(a.status));
  if (a.status == Status::kOk) {
    put<uint32_t>(out, static_cast<uint32_t>(a.paths.size()));
    put(out, a.ms);
    for (const std::string &p : a.paths) put_string(out, true, p);
  }
  finish_head(out);
  return out;
}

bool decode(const char *body, size_t n, Answer *a) {
  Reader in{body, n};
  uint32_t rows;
  // The row count is bounded before the vector is sized from it.
  if (!in.get(&rows) || rows > kMaxRows || !in.get(&a->ms)) return false;
  a->paths.assign(rows, std::string());
  for (std::string &p : a->paths)
    if (!in.get_string(&p, nullptr)) return false;
  return in.left == 0;
}

// ---- Client -----------------------------------------------------------------

Asked ask(const std::string &path, const Request &r, int timeout_ms, Answer *answer,
          std::string *why) {
  // One deadline covers connecting, sending and receiving: with 1000 ms, a connect that takes 300
  // leaves 700 for the rest.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  sockaddr_un address;
  if (!fill_address(path, &address)) return Asked::kNoInstance;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *why = describe("cannot make a socket");
    return Asked::kFailed;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  // A full backlog makes a Unix socket's connect wait: it is given the
  // same deadline as everything else.
  if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    // No file, or a file with no listener behind it: both mean that no program is running, which
    // is not reported as a failure.
    if (errno == ENOENT || errno == ECONNREFUSED) return Asked::kNoInstance;
    if (errno != EAGAIN && errno != EINPROGRESS && errno != EINTR) {
      *why = describe("cannot connect");
      return Asked::kFailed;
    }
    int soerr = 0;
    socklen_t len = sizeof soerr;
    if (!wait_for(fd, POLLOUT, deadline) ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0 || soerr != 0) {
      if (soerr) errno = soerr;
      if (soerr == ECONNREFUSED) return Asked::kNoInstance;
      *why = describe("cannot connect");
      return Asked::kFailed;
    }
  }
  // The listener's user id, fixed when it was made: another user's socket
  // is never sent a query nor believed.
  const long uid = peer_uid(fd);
  // peer_uid gives -1 when the lookup fails, which matches no user, so that case is refused too.
  if (uid != static_cast<long>(getuid())) {
    *why = "the socket belongs to user " + std::to_string(uid);
    return Asked::kRefused;
  }

  const std::vector<char> request = encode(r);
  Head h;
  if (!send_all(fd, request.data(), request.size(), deadline) ||
      !read_head(fd, &h, deadline)) {
    *why = errno == ETIMEDOUT ? "no answer in time" : describe("the connection ended early");
    return Asked::kFailed;
  }
  if (h.magic != kAnswerMagic || h.version != kVersion || h.body > kMaxAnswerBody) {
    errno = 0;
    *why = "an answer of another kind or version";
    return Asked::kFailed;
  }
  std::vector<char> body(h.body);
  if (!recv_all(fd, body.data(), body.size(), deadline)) {
    *why = errno == ETIMEDOUT ? "no answer in time" : describe("the connection ended early");
    return Asked::kFailed;
  }
  *answer = Answer{};
  // kAnswered means only that a well-formed reply came; the caller still has to look at the
  // status, which is taken from the head as it is.
  answer->status = static_cast<Status>(h.word);
  if (answer->status == Status::kOk && !decode(body.data(), body.size(), answer)) {
    *why = "a malformed answer";
    return Asked::kFailed;
  }
  return Asked::kAnswered;
}

// ---- Server -----------------------------------------------------------------

int listen_at(const std::string &path) {
  sockaddr_un address;
  if (!fill_address(path, &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // Non-blocking, so that the server's accept returns at once when a client has left between poll
  // and accept.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const auto *a = reinterpret_cast<const sockaddr *>(&address);
  // close may overwrite errno, and the caller builds its message from it.
  auto fail = [fd] {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  };
  if (bind(fd, a, sizeof address) != 0) {
    if (errno != EADDRINUSE) return fail();
    // Someone answering keeps the name; a socket file nobody listens on
    // was left by an ended instance and is replaced.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Only a connection that succeeds counts as alive. A running server sees this probe end
    // without a request and hangs up.
    const bool alive = probe >= 0 && connect(probe, a, sizeof address) == 0;
    if (probe >= 0) close(probe);
    struct stat st;
    // A regular file, folder or link at the path is left alone and reported as in use; only a
    // socket may be removed.
    if (alive || lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      errno = EADDRINUSE;
      return fail();
    }
    unlink(path.c_str());
    if (bind(fd, a, sizeof address) != 0) return fail();
  }
  // The mode is narrowed before listen: until then connections are refused, so nobody gets in
  // under the wider mode that bind may have left.
  if (chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
    const int e = errno;
    unlink(path.c_str());
    errno = e;
    return fail();
  }
  return fd;
}

// The kernel records these credentials, so the peer cannot state them itself. Works from both ends
// of a connection.
long peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return -1;
  return static_cast<long>(cred.uid);
}

bool read_request(int fd, int timeout_ms, Request *r, bool *bad_version) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  *bad_version = false;
  Head h;
  if (!read_head(fd, &h, deadline) || h.magic != kRequestMagic) return false;
  // Reported apart from other failures because the server still answers this one, while it hangs
  // up on the rest. That works across versions only while the head's layout stays the same.
  if (h.version != kVersion || h.word != kSearchRequest) {
    *bad_version = true;
    return false;
  }
  if (h.body > kMaxRequestBody) return false;
  std::vector<char> body(h.body);
  return recv_all(fd, body.data(), body.size(), deadline) &&
         decode(body.data(), body.size(), r);
}

bool write_answer(int fd, const Answer &a, int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<char> out = encode(a);
  // The client rejects a body above this limit, so an oversized answer is replaced by a bare
  // kBadRequest that it can read.
  if (out.size() - kHeadSize > kMaxAnswerBody) {
    Answer refusal;
    refusal.status = Status::kBadRequest;
    out = encode(refusal);
  }
  return send_all(fd, out.data(), out.size(), deadline);
}

}  // namespace vtlq
