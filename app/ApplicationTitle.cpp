#include "app/ApplicationTitle.h"

#include <QCoreApplication>

void SetApplicationTitle() { QCoreApplication::setApplicationName("ZidazIvav"); }
