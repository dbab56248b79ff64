#include "web/http-answer.h"

namespace sim::web {
namespace {

const char* reason(int status) {
    switch (status) {
        case 302: return "Found";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 426: return "Upgrade Required";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

}  // namespace

std::string httpAnswer(int status, const std::string& message, const std::string& extraHeaders) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n" + message;
}

}  // namespace sim::web
