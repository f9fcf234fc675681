// The application's name, set without a display name.

#include "app/ApplicationTitle.h"

#include <QCoreApplication>

void SetApplicationTitle() { QCoreApplication::setApplicationName("ZidazIvav"); }
