// lsp_bench: the language server's figures, measured the way an editor
// meets them. Starts `orven lsp`, opens one source file of a bot, then types
// into it: each change alternately adds a misspelt element after the file's
// first <template> and takes it out again, and the time from writing the
// change to reading the diagnostics published for that file is taken. Then
// the first go to definition (which compiles the model of the bot) and later
// ones, and the server's memory (VmHWM, VmRSS of /proc/PID/status).
//
//     lsp_bench ORVEN BOT_FOLDER FILE [CHANGES]
//     lsp_bench build/bin/orven examples/kavrel kb/weapons.orv 40
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Server {
  pid_t pid = -1;
  int to = -1;    // its standard input
  int from = -1;  // its standard output
  std::string buffer;

  void start(const std::string& orven) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::exit(1);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(orven.c_str(), orven.c_str(), "lsp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = in[1];
    from = out[0];
  }

  // Writes a message whole; while the server cannot take more, what it
  // writes meanwhile is read into the buffer, so that neither side waits on
  // the other with a full pipe.
  void send(const json& message) {
    const std::string body = message.dump();
    const std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t done = 0; done < framed.size();) {
      pollfd p[2] = {{to, POLLOUT, 0}, {from, POLLIN, 0}};
      if (poll(p, 2, 600000) <= 0) std::exit(1);
      if (p[1].revents & POLLIN) read_some();
      if (!(p[0].revents & POLLOUT)) continue;
      ssize_t n = write(to, framed.data() + done, std::min<std::size_t>(framed.size() - done, 4096));
      if (n <= 0) std::exit(1);
      done += static_cast<std::size_t>(n);
    }
  }

  void read_some() {
    char block[65536];
    ssize_t n = read(from, block, sizeof block);
    if (n <= 0) {
      std::fprintf(stderr, "lsp_bench: the server ended\n");
      std::exit(1);
    }
    buffer.append(block, static_cast<std::size_t>(n));
  }

  // The next message; exits when none comes within ten minutes.
  json next() {
    for (;;) {
      const std::size_t end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::size_t length = std::stoul(buffer.substr(buffer.find(':') + 1, end));
        if (buffer.size() >= end + 4 + length) {
          json message = json::parse(buffer.substr(end + 4, length));
          buffer.erase(0, end + 4 + length);
          return message;
        }
      }
      pollfd p{from, POLLIN, 0};
      if (poll(&p, 1, 600000) <= 0) {
        std::fprintf(stderr, "lsp_bench: the server said nothing for ten minutes\n");
        std::exit(1);
      }
      read_some();
    }
  }

  json response(int id) {
    for (;;) {
      json m = next();
      if (m.contains("id") && m["id"] == id && !m.contains("method")) return m;
    }
  }

  std::string status_field(const char* name) const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(name, 0) == 0) return line.substr(line.find(':') + 1);
    return "?";
  }
};

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string figures(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  auto at = [&](double q) { return times[static_cast<std::size_t>(q * static_cast<double>(times.size() - 1))]; };
  char text[160];
  std::snprintf(text, sizeof text, "median %.1f ms, 90th percentile %.1f ms, max %.1f ms (%zu)", at(0.5), at(0.9),
                times.back(), times.size());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ORVEN BOT_FOLDER FILE [CHANGES]\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const std::string folder = fs::absolute(argv[2]).lexically_normal().string();
  const std::string path = folder + "/" + argv[3];
  const int changes = argc > 4 ? std::atoi(argv[4]) : 40;
  std::ifstream file(path);
  std::stringstream read;
  read << file.rdbuf();
  const std::string text = read.str();
  std::string typed = text;
  const std::size_t at = typed.find("<template>");
  if (at == std::string::npos) {
    std::fprintf(stderr, "lsp_bench: %s holds no <template>\n", path.c_str());
    return 2;
  }
  typed.insert(at + 10, "<strr/>");
  const std::string uri = "file://" + path;

  Server server;
  server.start(argv[1]);
  server.send(
      {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", json::object()}}}});
  server.response(1);
  // Waits for the diagnostics of the file that show the typed element, or
  // that no longer show it; earlier publications of the file are passed by.
  auto wait_for_diagnostics = [&](bool typed_in) {
    for (;;) {
      json m = server.next();
      if (m.value("method", "") != "textDocument/publishDiagnostics" || m["params"]["uri"] != uri) continue;
      bool shown = false;
      for (const json& d : m["params"]["diagnostics"])
        shown = shown || d["message"].get<std::string>().find("<strr/>") != std::string::npos;
      if (shown == typed_in) return;
    }
  };
  server.send(
      {{"jsonrpc", "2.0"},
       {"method", "textDocument/didOpen"},
       {"params", {{"textDocument", {{"uri", uri}, {"languageId", "orven"}, {"version", 1}, {"text", text}}}}}});
  std::vector<double> times;
  for (int i = 0; i < changes; ++i) {
    const auto start = Clock::now();
    server.send({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didChange"},
                 {"params",
                  {{"textDocument", {{"uri", uri}, {"version", i + 2}}},
                   {"contentChanges", json::array({{{"text", i % 2 == 0 ? typed : text}}})}}}});
    wait_for_diagnostics(i % 2 == 0);
    times.push_back(milliseconds(Clock::now() - start));
  }
  std::printf("change to diagnostics: %s\n", figures(times).c_str());

  // Go to definition from the file's first pattern: the first request builds the model.
  std::size_t line = 0;
  for (std::size_t i = 0; i < text.find("<pattern>"); ++i) line += text[i] == '\n';
  std::vector<double> definitions;
  for (int i = 0; i < 11; ++i) {
    const auto start = Clock::now();
    server.send({{"jsonrpc", "2.0"},
                 {"id", 100 + i},
                 {"method", "textDocument/definition"},
                 {"params", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", 10}}}}}});
    server.response(100 + i);
    definitions.push_back(milliseconds(Clock::now() - start));
  }
  std::printf("first go to definition (builds the model): %.1f ms\n", definitions.front());
  definitions.erase(definitions.begin());
  std::printf("later go to definition: %s\n", figures(definitions).c_str());
  std::printf("server memory: VmHWM%s, VmRSS%s\n", server.status_field("VmHWM").c_str(),
              server.status_field("VmRSS").c_str());

  server.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  server.response(2);
  server.send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  int status = 0;
  waitpid(server.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
