#include "web/web-server.h"

#include <civetweb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "web/front-door.h"
#include "web/http-answer.h"
#include "web/socket-io.h"
#include "web/tab-connection.h"
#include "web/websocket-handshake.h"

namespace sim::web {
namespace {

constexpr const char* kLivePath = "/live";
// Each connection the front door relays is one request (no keep-alive: every
// request passes the front door), so civetweb needs no more threads than it
// takes connections; one with no whole request after this is closed.
const std::string kThreads = std::to_string(FrontDoor::kMostConnections);
constexpr const char* kRequestTimeoutMs = "5000";

std::optional<std::string> header(const mg_connection* connection, const char* name) {
    const char* value = mg_get_header(connection, name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

struct WebServer::Tabs {
    std::function<std::string()> greeting;
    std::function<void(const std::string&)> onMessage;
    std::atomic<const RequestGuard*> guard{nullptr};  // set once the port taken is known
    mutable std::mutex mutex;
    bool stopping = false;
    std::set<TabConnection*> open;

    // Before civetweb serves a file or an answer.
    static int begin(mg_connection* connection) {
        const auto& tabs = *static_cast<Tabs*>(mg_get_user_data(mg_get_context(connection)));
        const mg_request_info* info = mg_get_request_info(connection);
        const Verdict verdict = tabs.check(Request{info->request_method != nullptr ? info->request_method : "",
                                                   info->local_uri != nullptr ? info->local_uri : "",
                                                   info->query_string != nullptr ? info->query_string : "",
                                                   header(connection, "Host"), header(connection, "Origin"),
                                                   header(connection, "Cookie")});
        if (verdict.status == 0) return 0;
        const std::string answer = refusal(verdict);
        mg_write(connection, answer.data(), answer.size());
        return verdict.status;
    }

    Verdict check(const Request& request) const {
        const RequestGuard* checker = guard.load(std::memory_order_acquire);
        return checker != nullptr ? checker->check(request) : Verdict{503, "starting", "", ""};
    }

    static std::string refusal(const Verdict& verdict) {
        return httpAnswer(verdict.status, verdict.message,
                          verdict.status == 302
                              ? "Location: " + verdict.location + "\r\nSet-Cookie: " + verdict.setCookie + "\r\n"
                              : "");
    }

    // A connection the front door has read a WebSocket's request from: checked, its handshake answered, then run as a tab.
    void webSocket(int socket, const RequestHead& head, std::string pending) {
        const auto deadline = SocketClock::now() + std::chrono::seconds(1);
        const Verdict verdict = check(Request{head.method, head.path, head.query, head.header("host"),
                                              head.header("origin"), head.header("cookie")});
        if (verdict.status != 0) {
            if (writeAll(socket, refusal(verdict), deadline)) endConnection(socket, deadline);
            return;
        }
        bool accepted = false;
        const std::string answer = handshakeAnswer(head, accepted);
        if (!writeAll(socket, answer, deadline) || !accepted) {
            endConnection(socket, deadline);
            return;
        }
        std::unique_lock lock(mutex);
        if (stopping || open.size() >= kMostTabs) {
            const bool ended = stopping;
            lock.unlock();
            if (ended) refuseTab(socket, CloseCode::kGoingAway, "the run has ended");
            else refuseTab(socket, CloseCode::kTryAgainLater,
                           std::to_string(kMostTabs) + " tabs already show this run: close one of them");
            return;
        }
        TabConnection tab(socket, std::move(pending), greeting(), onMessage);
        open.insert(&tab);
        lock.unlock();
        tab.run();
        lock.lock();
        open.erase(&tab);
    }
};

WebServer::WebServer(const ListenAddress& address, const std::string& pageFolder,
                     std::function<std::string()> greeting, std::function<void(const std::string&)> onMessage)
    : address_(address), tabs_(std::make_unique<Tabs>()), door_(std::make_unique<FrontDoor>(address)) {
    port_ = door_->port();
    tabs_->greeting = std::move(greeting);
    tabs_->onMessage = std::move(onMessage);
    static std::once_flag initialised;
    std::call_once(initialised, [] { mg_init_library(0); });

    // The file server, reached only through the front door.
    const char* options[] = {"listening_ports", "127.0.0.1:0",  "document_root",        pageFolder.c_str(),
                             "num_threads",     kThreads.c_str(), "enable_directory_listing", "no",
                             "request_timeout_ms", kRequestTimeoutMs, "enable_keep_alive",  "no",
                             "static_file_max_age", "0",
                             "access_control_allow_origin", "",  // no page of another origin reads ours
                             nullptr};
    mg_callbacks callbacks{};
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; };  // said once, by the launcher
    callbacks.begin_request = &Tabs::begin;
    char error[256] = "";
    mg_error_data errorData{nullptr, error, sizeof error};
    mg_init_data init{&callbacks, tabs_.get(), options};
    context_ = mg_start2(&init, &errorData);
    if (context_ == nullptr) throw std::runtime_error("cannot start the page's file server" +
                                                      (error[0] ? ": " + std::string(error) : ""));
    mg_server_port listening[4]{};
    if (mg_get_server_ports(context_, 4, listening) < 1) {
        mg_stop(context_);
        throw std::runtime_error("the page's file server took no port");
    }
    guard_ = std::make_unique<RequestGuard>(address, port_, localAddresses(),
                                            beyondLoopback(address) ? randomToken() : std::string());
    tabs_->guard.store(guard_.get(), std::memory_order_release);
    Tabs* tabs = tabs_.get();
    door_->open(kLivePath, [tabs](int socket, const RequestHead& head, std::string pending) {
        tabs->webSocket(socket, head, std::move(pending));
    }, listening[0].port);
}

WebServer::~WebServer() {
    {
        std::lock_guard lock(tabs_->mutex);
        tabs_->stopping = true;
        for (TabConnection* tab : tabs_->open) tab->close(CloseCode::kGoingAway, "the run has ended");
    }
    door_->stop();  // waits for the tabs' threads, each back from run(), and ends the relays
    mg_stop(context_);
}

std::string WebServer::url() const {
    const std::string host = address_.host == "0.0.0.0" ? "127.0.0.1" : address_.host;
    const std::string& token = guard_->token();
    return "http://" + host + ":" + std::to_string(port_) + "/" + (token.empty() ? "" : "?token=" + token);
}

std::string WebServer::warning() const {
    if (!beyondLoopback(address_)) return "";
    std::string reachable;
    for (const auto& a : address_.host == "0.0.0.0" ? localAddresses() : std::vector<std::string>{address_.host})
        if (beyondLoopback(ListenAddress{a, 0})) reachable += (reachable.empty() ? "" : ", ") + a;
    return "the page is reachable from the network" + (reachable.empty() ? "" : " (at " + reachable + ")") +
           ": anyone with its URL's token can watch and drive the run";
}

void WebServer::publish(std::string frame) {
    const auto shared = std::make_shared<const std::string>(std::move(frame));
    std::lock_guard lock(tabs_->mutex);
    for (TabConnection* tab : tabs_->open) tab->offer(shared);
}

void WebServer::flush(std::chrono::milliseconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    for (;;) {
        bool idle = true;
        {
            std::lock_guard lock(tabs_->mutex);
            for (const TabConnection* tab : tabs_->open) idle = idle && tab->idle();
        }
        if (idle || std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void WebServer::answer(const std::string& path, Answer answer) {
    answers_.push_back(std::move(answer));
    const auto handle = [](mg_connection* connection, void* data) {
        const mg_request_info* request = mg_get_request_info(connection);
        if (std::strcmp(request->request_method, "GET") != 0) {
            mg_send_http_error(connection, 405, "%s", "GET only");
            return 405;
        }
        std::string body;
        try {
            body = (*static_cast<Answer*>(data))(request->query_string != nullptr ? request->query_string : "");
        } catch (const std::invalid_argument& e) {
            mg_send_http_error(connection, 400, "%s", e.what());
            return 400;
        }
        mg_send_http_ok(connection, "application/json", static_cast<long long>(body.size()));
        mg_write(connection, body.data(), body.size());
        return 200;
    };
    // "$": that path alone; civetweb would also give it the paths it begins (/history.js for /history).
    mg_set_request_handler(context_, (path + "$").c_str(), handle, &answers_.back());
}

std::size_t WebServer::tabs() const {
    std::lock_guard lock(tabs_->mutex);
    return tabs_->open.size();
}

}  // namespace sim::web
