#include "web/web-server.h"

#include <civetweb.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sim::web {
namespace {

constexpr const char* kLivePath = "/live";
// A write to a tab that stopped reading gives up after this; the tab then misses frames.
constexpr const char* kWriteTimeoutMs = "2000";
// Each open tab holds one of the server's threads; a few more serve the files.
constexpr const char* kThreads = "40";

// One open tab: the frame it is to get next, and its sender thread, which
// sends a frame still pending when the tab closes (the run's last) before it ends.
class Tab {
  public:
    Tab(mg_connection* connection, std::string greeting) : connection_(connection) {
        next_ = std::make_shared<const std::string>(std::move(greeting));
        sender_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "web-tab");  // for top and the benchmark
            send();
        });
    }
    ~Tab() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_one();
        sender_.join();
    }
    void offer(std::shared_ptr<const std::string> frame) {
        {
            std::lock_guard lock(mutex_);
            if (!greeted_) return;  // the greeting goes first; frames after it
            next_ = std::move(frame);  // one not yet sent is dropped
        }
        wake_.notify_one();
    }

    // Nothing left to send: the last frame offered is out (or could not be written).
    bool idle() const {
        std::lock_guard lock(mutex_);
        return !next_ && !writing_;
    }

  private:
    void send() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || next_; });
            if (!next_) return;  // closing, and the last frame is out
            const auto frame = std::move(next_);
            next_.reset();
            writing_ = true;
            lock.unlock();
            const bool sent = mg_websocket_write(connection_, MG_WEBSOCKET_OPCODE_TEXT, frame->data(), frame->size()) > 0;
            lock.lock();
            writing_ = false;
            greeted_ = true;
            if (!sent) {  // gone: the server's own thread closes it
                wake_.wait(lock, [this] { return closing_; });
                return;
            }
        }
    }

    mg_connection* connection_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const std::string> next_;
    bool greeted_ = false, closing_ = false, writing_ = false;
    std::thread sender_;
};

}  // namespace

struct WebServer::Tabs {
    std::function<std::string()> greeting;
    std::function<void(const std::string&)> onMessage;
    mutable std::mutex mutex;
    std::map<const mg_connection*, std::unique_ptr<Tab>> open;

    static int connect(const mg_connection*, void*) { return 0; }
    static void ready(mg_connection* connection, void* data) {
        auto& tabs = *static_cast<Tabs*>(data);
        auto tab = std::make_unique<Tab>(connection, tabs.greeting());
        std::lock_guard lock(tabs.mutex);
        tabs.open[connection] = std::move(tab);
    }
    static int message(mg_connection*, int bits, char* text, size_t length, void* data) {
        const int opcode = bits & 0x0f;
        if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return 0;
        if (opcode == MG_WEBSOCKET_OPCODE_TEXT) static_cast<Tabs*>(data)->onMessage(std::string(text, length));
        return 1;
    }
    static void close(const mg_connection* connection, void* data) {
        auto& tabs = *static_cast<Tabs*>(data);
        std::unique_ptr<Tab> tab;
        {
            std::lock_guard lock(tabs.mutex);
            const auto it = tabs.open.find(connection);
            if (it == tabs.open.end()) return;
            tab = std::move(it->second);
            tabs.open.erase(it);
        }
        tab.reset();  // joins its sender before civetweb frees the connection
    }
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
                             "request_timeout_ms", kWriteTimeoutMs, "enable_keep_alive",  "yes",
                             "static_file_max_age", "0",
                             nullptr};
    mg_callbacks callbacks{};
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; };  // said once, by the launcher
    char error[256] = "";
    mg_error_data errorData{nullptr, error, sizeof error};
    mg_init_data init{&callbacks, nullptr, options};
    context_ = mg_start2(&init, &errorData);
    if (context_ == nullptr) {
        throw std::runtime_error("cannot listen at " + ports + (error[0] ? ": " + std::string(error) : ""));
    }
    mg_set_websocket_handler(context_, kLivePath, &Tabs::connect, &Tabs::ready, &Tabs::message, &Tabs::close,
                             tabs_.get());
    mg_server_port listening[4]{};
    const int count = mg_get_server_ports(context_, 4, listening);
    if (count > 0) port_ = listening[0].port;
}

WebServer::~WebServer() {
    if (context_ != nullptr) mg_stop(context_);  // closes the tabs' connections, each through Tabs::close
}

std::string WebServer::url() const {
    const std::string host = address_.host == "0.0.0.0" ? "127.0.0.1" : address_.host;
    return "http://" + host + ":" + std::to_string(port_) + "/";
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

