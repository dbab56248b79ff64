// The HTTP server of the live page: the page's static files from their folder
// (civetweb, behind our FrontDoor), and a WebSocket at /live, run by code of
// ours, through which every open tab gets a greeting (what does not change
// during a run) and then the latest frames. Every request passes the
// RequestGuard first: only the page itself, under this server's own address
// (and, beyond loopback, with the run's token), may read and drive the run. At
// most kMostTabs tabs are open at once; one that stops reading is dropped
// (TabConnection), and a connection that sends no request times out, so that
// no client holds the server's threads.
// The launcher only hands frames over: publish() returns at once.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "web/front-door.h"
#include "web/listen-address.h"
#include "web/request-guard.h"

struct mg_context;
struct mg_connection;

namespace sim::web {

class WebServer {
  public:
    static constexpr std::size_t kMostTabs = 16;

    // Listens at `address`, serving the files in `pageFolder`; `greeting`
    // makes each new tab's first message, `onMessage` hears what a tab sends
    // (called on the server's threads). Throws std::runtime_error with what went wrong.
    WebServer(const ListenAddress& address, const std::string& pageFolder, std::function<std::string()> greeting,
              std::function<void(const std::string&)> onMessage);
    // Closes every connection and stops listening.
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // http://HOST:PORT/ with the port actually taken, and the token where one is asked for.
    std::string url() const;
    // One line for the user when the page can be reached from the network; empty when not.
    std::string warning() const;
    int port() const { return port_; }
    // The latest frame, for every tab; returns at once.
    void publish(std::string frame);
    std::size_t tabs() const;
    // Waits, at most `most`, until every tab has been sent its latest frame.
    void flush(std::chrono::milliseconds most);
    // Answers GET `path` with the JSON that `answer` makes of the request's
    // query string (called on the server's threads); what it throws
    // std::invalid_argument for is a bad request.
    using Answer = std::function<std::string(const std::string& query)>;
    void answer(const std::string& path, Answer answer);

    struct Tabs;  // the open WebSockets

  private:
    ListenAddress address_;
    int port_ = 0;
    std::unique_ptr<Tabs> tabs_;
    std::unique_ptr<RequestGuard> guard_;
    std::list<Answer> answers_;  // where the server's handlers find them
    mg_context* context_ = nullptr;
    std::unique_ptr<FrontDoor> door_;
};

}  // namespace sim::web
