// tessera: the desktop program. Everything is in tessera_ui; see Application.h for the start order.
#include "Application.h"

int main(int argc, char** argv) { return tessera::RunTessera(argc, argv); }
