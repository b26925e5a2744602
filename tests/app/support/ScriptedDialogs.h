#pragma once

#include <deque>
#include <functional>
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

// Answers the print and printer setup dialogs. An answer is a function of
// what the dialog was opened on, run while the dialog "is open"; without a
// scripted answer the dialog is cancelled.
class ScriptedPrintDialogs : public PrintDialogs {
public:
    using PrintAnswer = std::function<std::optional<PrintDialogAnswer>(const PrintDialogRequest&)>;
    using SetupAnswer = std::function<std::optional<PrinterSettings>(const PrinterSettings&)>;

    std::optional<PrintDialogAnswer> print(const PrintDialogRequest& request) override {
        printRequests.push_back(request);
        return next(printAnswers, request);
    }
    std::optional<PrinterSettings> printerSetup(const PrinterSettings& printer) override {
        setupRequests.push_back(printer);
        return next(setupAnswers, printer);
    }

    // OK, with what the dialog opened on changed by change; the dialog
    // reports the copy count it shows.
    void confirmPrint(std::function<void(PrintDialogAnswer&)> change = {}) {
        printAnswers.push_back([change](const PrintDialogRequest& request) {
            PrintDialogAnswer answer{request.printer, request.printer.copies, request.collate};
            answer.printer.collate = request.collate;
            if (change)
                change(answer);
            return std::optional(answer);
        });
    }
    void cancelPrint() {
        printAnswers.push_back([](const auto&) { return std::nullopt; });
    }
    void confirmSetup(std::function<void(PrinterSettings&)> change = {}) {
        setupAnswers.push_back([change](const PrinterSettings& printer) {
            PrinterSettings answer = printer;
            if (change)
                change(answer);
            return std::optional(answer);
        });
    }
    void cancelSetup() {
        setupAnswers.push_back([](const auto&) { return std::nullopt; });
    }

    std::deque<PrintAnswer> printAnswers;
    std::deque<SetupAnswer> setupAnswers;
    std::vector<PrintDialogRequest> printRequests;
    std::vector<PrinterSettings> setupRequests;

private:
    template <typename Answers, typename Request>
    static auto next(Answers& answers, const Request& request)
        -> decltype(answers.front()(request)) {
        if (answers.empty())
            return {};
        const auto answer = answers.front();
        answers.pop_front();
        return answer(request);
    }
};

struct ScriptedDialogs {
    ScriptedFileDialogs files;
    ScriptedMessageDialogs messages;
    ScriptedFontDialogs fonts;
    ScriptedColourDialogs colours;
    ScriptedPrintDialogs printing;

    Dialogs dialogs() {
        Dialogs d;
        d.files = &files;
        d.messages = &messages;
        d.fonts = &fonts;
        d.colours = &colours;
        d.printing = &printing;
        return d;
    }
};

}  // namespace glimwick::testing
