/*
 * Builds the shared events object on the first AppEvents() call.
 */
#include "core/U_AppEvents.h"

TAppEvents* AppEvents() {
    static TAppEvents events;
    return &events;
}
