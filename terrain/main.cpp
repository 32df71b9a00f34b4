// terrain: fly over an endless landscape. `terrain --help` says what the command line takes.
#include "terrain/TerrainApp.h"
#include "ui/RunDemo.h"

int main(int argc, char** argv) {
    return runDemo<TerrainApp>(argc, argv, {"terrain", "Flies over an endless landscape."});
}
