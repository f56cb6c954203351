/** @file
  The graphics console's device list; the console's driver code joins this file.
**/
#include "GraphicsConsole.h"

LIST_ENTRY  mGraphicsConsoleDeviceList = INITIALIZE_LIST_HEAD_VARIABLE (mGraphicsConsoleDeviceList);
