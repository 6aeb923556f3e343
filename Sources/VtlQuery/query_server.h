// The running program's end of the search socket: a thread of its own
// accepts one connection at a time, hangs up on other users, reads the
// request within a deadline, has it answered by the handler and writes the
// answer within a deadline. The handler runs on this thread; the program
// hands the search on to its own search queue from there.
#pragma once

#include "query_socket.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace vtlq {

class Server {
 public:
  using Handler = std::function<Answer(const Request &)>;

  explicit Server(Handler handler) : handler_(std::move(handler)) {}
  ~Server() { stop(); }
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Listens at `path` and starts serving. False, with the reason in `err`,
  // when the socket cannot be made or another instance answers there.
  bool start(const std::string &path, std::string *err);
  // Stops serving (a request being answered is finished first) and removes
  // the socket file while it is still ours. Safe to call more than once.
  void stop();

  // Requests handed to the handler so far (counted before the answer goes
  // out, so a client that has its answer sees its request counted).
  uint64_t served() const { return served_.load(std::memory_order_acquire); }

 private:
  void loop();
  void serve(int fd);

  Handler handler_;
  std::string path_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};  // a byte written to wake_[1] ends the loop
  uint64_t dev_ = 0, ino_ = 0;  // the socket file this server made
  std::thread thread_;
  std::atomic<uint64_t> served_{0};
};

}  // namespace vtlq
