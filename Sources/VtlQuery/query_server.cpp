#include "query_server.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtlq {

namespace {
// A client has this long to send its request, and to take the answer.
constexpr int kRequestTimeoutMs = 500;
constexpr int kAnswerTimeoutMs = 1000;
}  // namespace

bool Server::start(const std::string &path, std::string *err) {
  if (thread_.joinable()) return true;
  listen_fd_ = listen_at(path);
  if (listen_fd_ < 0) {
    *err = errno == EADDRINUSE ? "another instance answers at " + path
                               : "cannot listen at " + path + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0 || stat(path.c_str(), &st) != 0) {
    *err = std::string("cannot start the search socket: ") + strerror(errno);
    close(listen_fd_);
    listen_fd_ = -1;
    unlink(path.c_str());
    return false;
  }
  path_ = path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  thread_ = std::thread([this] { loop(); });
  return true;
}

void Server::stop() {
  if (!thread_.joinable()) return;
  const char byte = 1;
  while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
  listen_fd_ = wake_[0] = wake_[1] = -1;
  // A later instance may have put its own socket there meanwhile.
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
    unlink(path_.c_str());
}

void Server::loop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;  // gone already, or out of descriptors for a moment
    serve(fd);
    close(fd);
  }
}

void Server::serve(int fd) {
  // Another user is not answered: our paths are not theirs to read.
  if (peer_uid(fd) != static_cast<long>(getuid())) return;
  Request request;
  bool bad_version = false;
  Answer answer;
  if (read_request(fd, kRequestTimeoutMs, &request, &bad_version)) {
    answer = handler_(request);
    served_.fetch_add(1, std::memory_order_release);
  } else if (!bad_version) {
    return;  // late, cut short or malformed: hang up
  }
  write_answer(fd, answer, kAnswerTimeoutMs);
}

}  // namespace vtlq
