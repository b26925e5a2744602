/*
 * Hands out pointers to function-local statics, so every call returns the same five dialog
 * objects.
 */
#include "platform/qt/Dialogs.h"

namespace glimwick {

Dialogs qtDialogs() {
    static QtFileDialogs files;
    static QtMessageDialogs messages;
    static QtFontDialogs fonts;
    static QtColourDialogs colours;
    static QtPrintDialogs printing;
    return {&files, &messages, &fonts, &colours, &printing};
}

}  // namespace glimwick
