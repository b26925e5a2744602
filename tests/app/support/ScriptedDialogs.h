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

// Answers Cancel when nothing is scripted.
class ScriptedFontDialogs : public FontDialogs {
public:
    std::optional<FontChoice> ask(const CharacterFormat& font) override {
        shown.push_back(font);
        if (answers.empty())
            return {};
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void choose(const FontChoice& choice) { answers.push_back(choice); }
    void cancel() { answers.push_back(std::nullopt); }

    std::deque<std::optional<FontChoice>> answers;
    // The font each opening showed.
    std::vector<CharacterFormat> shown;
};

// Answers Cancel when nothing is scripted; an answer without custom colours
// hands back those the dialog was opened with.
class ScriptedColourDialogs : public ColourDialogs {
public:
    std::optional<ColourChoice> ask(const ColourChoice& preset) override {
        shown.push_back(preset);
        if (answers.empty())
            return {};
        const auto answer = answers.front();
        answers.pop_front();
        if (!answer)
            return {};
        return ColourChoice{answer->colour, answer->customColours.value_or(preset.customColours)};
    }
    void choose(const QColor& colour, std::optional<ColourSlots> customColours = {}) {
        answers.push_back(Answer{colour, customColours});
    }
    void cancel() { answers.push_back(std::nullopt); }

    struct Answer {
        QColor colour;
        std::optional<ColourSlots> customColours;
    };
    std::deque<std::optional<Answer>> answers;
    // What each opening preselected and offered.
    std::vector<ColourChoice> shown;
};

struct ScriptedDialogs {
    ScriptedFileDialogs files;
    ScriptedMessageDialogs messages;
    ScriptedFontDialogs fonts;
    ScriptedColourDialogs colours;

    Dialogs dialogs() {
        Dialogs d;
        d.files = &files;
        d.messages = &messages;
        d.fonts = &fonts;
        d.colours = &colours;
        return d;
    }
};

}  // namespace glimwick::testing
