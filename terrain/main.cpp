// terrain: fly over an endless landscape. `terrain --help` says what the command line takes.
#include "app/Version.h"
#include "config/RunOptions.h"
#include "terrain/TerrainApp.h"
#include "ui/RunDemo.h"

int main(int argc, char** argv) {
    DemoInfo info;
    info.program = "terrain";
    info.description = "Flies over an endless landscape.";
    info.name = QUARN_NAME;
    info.settingsName = "Quarn";
    info.title = "Render";
    info.author = QUARN_AUTHOR;
    info.contact = QUARN_CONTACT;
    info.offers = OFFERS_CULLING | OFFERS_BUILD_THREADS | OFFERS_SUBMISSION | OFFERS_VIEWS;
    info.example = "+timedemo flight.dem +quit";
    info.flight = "flight.dem";
    return runDemo<TerrainApp>(argc, argv, info);
}
