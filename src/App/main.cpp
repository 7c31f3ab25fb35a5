#include "App/ApplicationMain.h"

int main(int argc, char **argv) { return tesmar::applicationMain(argc, argv); }
