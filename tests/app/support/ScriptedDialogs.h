#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "platform/qt/Dialogs.h"

namespace glimwick::testing {

// Dialogs that answer from a script and record what they were asked.
class ScriptedFileDialogs : public FileDialogs {
public:
    std::optional<FileDialogAnswer> ask(const FileDialogRequest& request) override {
        requests.push_back(request);
        std::optional<FileDialogAnswer> answer;
        if (!answers.empty()) {
            answer.swap(answers.front());
            answers.pop_front();
        }
        return answer;
    }
    void choose(const QString& path, int filterIndex = 1) {
        answers.push_back(FileDialogAnswer{path, filterIndex});
    }
    void cancel() { answers.push_back(std::nullopt); }

    std::deque<std::optional<FileDialogAnswer>> answers;
    std::vector<FileDialogRequest> requests;
};

class ScriptedMessageDialogs : public MessageDialogs {
public:
    MessageButton ask(const MessageRequest& request) override {
        shown.push_back(request);
        if (answers.empty())
            return MessageButton::Ok;
        const MessageButton answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The texts of the error boxes shown so far.
    std::vector<QString> errors() const {
        std::vector<QString> texts;
        for (const auto& r : shown) {
            if (r.kind == MessageKind::Error)
                texts.push_back(r.text);
        }
        return texts;
    }

    std::deque<MessageButton> answers;
    std::vector<MessageRequest> shown;
};

struct ScriptedDialogs {
    ScriptedFileDialogs files;
    ScriptedMessageDialogs messages;

    Dialogs dialogs() {
        Dialogs d;
        d.files = &files;
        d.messages = &messages;
        return d;
    }
};

}  // namespace glimwick::testing
