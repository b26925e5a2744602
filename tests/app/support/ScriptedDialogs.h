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
        if (answers.empty())
            return {};
        const Answer answer = answers.front();
        answers.pop_front();
        if (!answer.chosen)
            return {};
        return answer.choice;
    }
    void choose(const QString& path, int filterIndex = 1) {
        answers.push_back({true, {path, filterIndex}});
    }
    void cancel() { answers.push_back({false, {}}); }

    struct Answer {
        bool chosen;
        FileDialogAnswer choice;
    };
    std::deque<Answer> answers;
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
