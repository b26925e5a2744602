#include "platform/qt/Dialogs.h"

namespace glimwick {

Dialogs qtDialogs() {
    static QtFileDialogs files;
    static QtMessageDialogs messages;
    return {&files, &messages};
}

}  // namespace glimwick
