#pragma once
// The exception of every engine error. It carries only the message text; the converter component
// catches it and keeps the text as the task's last error message.
#include <exception>
#include <string>
#include <utility>

namespace tessera {

class FFmpegException : public std::exception {
public:
    explicit FFmpegException(std::string Message) : Message(std::move(Message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    const std::string& Text() const noexcept { return Message; }

private:
    std::string Message;
};

}  // namespace tessera
