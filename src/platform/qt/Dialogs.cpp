#include "platform/qt/Dialogs.h"

namespace glimwick {

Dialogs qtDialogs() {
    static QtFileDialogs files;
    static QtMessageDialogs messages;
    static QtPrintDialogs printing;
    return {&files, &messages, &printing};
}

}  // namespace glimwick
