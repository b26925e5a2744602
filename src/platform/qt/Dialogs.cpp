#include "platform/qt/Dialogs.h"

namespace glimwick {

Dialogs qtDialogs() {
    static QtFileDialogs files;
    static QtMessageDialogs messages;
    static QtFontDialogs fonts;
    static QtColourDialogs colours;
    return {&files, &messages, &fonts, &colours};
}

}  // namespace glimwick
