#include "web/web-server.h"

#include <civetweb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "web/connection-socket.h"
#include "web/tab-connection.h"

namespace sim::web {
namespace {

constexpr const char* kLivePath = "/live";
// The tabs' threads, and more for the files and for connections on their way
// to time out; a connection with no whole request after this is closed.
constexpr const char* kThreads = "48";
constexpr const char* kRequestTimeoutMs = "5000";
constexpr const char* kKeepAliveTimeoutMs = "1000";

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
    std::map<const mg_connection*, TabConnection*> open;

    // Before any request is served, a WebSocket's included.
    static int begin(mg_connection* connection) {
        const auto& tabs = *static_cast<Tabs*>(mg_get_user_data(mg_get_context(connection)));
        const mg_request_info* info = mg_get_request_info(connection);
        const Request request{info->request_method != nullptr ? info->request_method : "",
                              info->local_uri != nullptr ? info->local_uri : "",
                              info->query_string != nullptr ? info->query_string : "",
                              header(connection, "Host"), header(connection, "Origin"), header(connection, "Cookie")};
        const RequestGuard* guard = tabs.guard.load(std::memory_order_acquire);
        const Verdict verdict = guard != nullptr ? guard->check(request) : Verdict{503, "starting", "", ""};
        if (verdict.status == 0) return 0;
        // Written whole here: civetweb's own error page leaves out the status line on a WebSocket's request.
        std::string answer = "HTTP/1.1 " + std::to_string(verdict.status) +
                             (verdict.status == 302 ? " Found" : verdict.status == 403 ? " Forbidden" : " Unavailable") +
                             "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n";
        if (verdict.status == 302) answer += "Location: " + verdict.location + "\r\nSet-Cookie: " + verdict.setCookie + "\r\n";
        answer += "Content-Length: " + std::to_string(verdict.message.size()) + "\r\n\r\n" + verdict.message;
        mg_disable_connection_keep_alive(connection);
        mg_write(connection, answer.data(), answer.size());
        return verdict.status;
    }

    static void ready(mg_connection* connection, void* data) {
        auto& tabs = *static_cast<Tabs*>(data);
        const int socket = connectionSocket(*mg_get_request_info(connection));
        if (socket < 0) return;  // civetweb's own reading then closes it at the first frame
        std::unique_lock lock(tabs.mutex);
        if (tabs.stopping || tabs.open.size() >= kMostTabs) {
            const bool stopping = tabs.stopping;
            lock.unlock();
            if (stopping) refuseTab(socket, CloseCode::kGoingAway, "the run has ended");
            else refuseTab(socket, CloseCode::kTryAgainLater,
                           std::to_string(kMostTabs) + " tabs already show this run: close one of them");
            return;
        }
        TabConnection tab(socket, tabs.greeting(), tabs.onMessage);
        tabs.open[connection] = &tab;
        lock.unlock();
        tab.run();
        lock.lock();
        tabs.open.erase(connection);
    }
    // Frames are read by the TabConnection; any civetweb comes to read closes the connection.
    static int message(mg_connection*, int, char*, size_t, void*) { return 0; }
    static void close(const mg_connection*, void*) {}
};

WebServer::WebServer(const ListenAddress& address, const std::string& pageFolder,
                     std::function<std::string()> greeting, std::function<void(const std::string&)> onMessage)
    : address_(address), tabs_(std::make_unique<Tabs>()) {
    tabs_->greeting = std::move(greeting);
    tabs_->onMessage = std::move(onMessage);
    static std::once_flag initialised;
    std::call_once(initialised, [] { mg_init_library(MG_FEATURES_WEBSOCKET); });
    if (!mg_check_feature(MG_FEATURES_WEBSOCKET)) throw std::runtime_error("this civetweb has no WebSocket support");

    const std::string ports = address.host + ":" + std::to_string(address.port);
    const char* options[] = {"listening_ports", ports.c_str(),  "document_root",        pageFolder.c_str(),
                             "num_threads",     kThreads,       "enable_directory_listing", "no",
                             "request_timeout_ms", kRequestTimeoutMs, "enable_keep_alive",  "yes",
                             "keep_alive_timeout_ms", kKeepAliveTimeoutMs, "static_file_max_age", "0",
                             "access_control_allow_origin", "",  // no page of another origin reads ours
                             nullptr};
    mg_callbacks callbacks{};
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; };  // said once, by the launcher
    callbacks.begin_request = &Tabs::begin;
    char error[256] = "";
    mg_error_data errorData{nullptr, error, sizeof error};
    mg_init_data init{&callbacks, tabs_.get(), options};
    context_ = mg_start2(&init, &errorData);
    if (context_ == nullptr) {
        throw std::runtime_error("cannot listen at " + ports + (error[0] ? ": " + std::string(error) : ""));
    }
    mg_server_port listening[4]{};
    const int count = mg_get_server_ports(context_, 4, listening);
    if (count > 0) port_ = listening[0].port;
    guard_ = std::make_unique<RequestGuard>(address, port_, localAddresses(),
                                            beyondLoopback(address) ? randomToken() : std::string());
    tabs_->guard.store(guard_.get(), std::memory_order_release);
    mg_set_websocket_handler(context_, kLivePath, nullptr, &Tabs::ready, &Tabs::message, &Tabs::close, tabs_.get());
}

WebServer::~WebServer() {
    {
        std::lock_guard lock(tabs_->mutex);
        tabs_->stopping = true;
        for (auto& [connection, tab] : tabs_->open) tab->close(CloseCode::kGoingAway, "the run has ended");
    }
    if (context_ != nullptr) mg_stop(context_);  // waits for the tabs' threads, each back from run()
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
    for (auto& [connection, tab] : tabs_->open) tab->offer(shared);
}

void WebServer::flush(std::chrono::milliseconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    for (;;) {
        bool idle = true;
        {
            std::lock_guard lock(tabs_->mutex);
            for (const auto& [connection, tab] : tabs_->open) idle = idle && tab->idle();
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
