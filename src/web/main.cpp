// The web page's program: the main window RuziVeduz in the browser, running for as long as the page is open.
#include "web/page_player.h"

extern "C" void ruzipage_begin();

int main()
{
    page::Begin();
    // The page looks at its address: a script from a link is fetched or decoded first and played in a run laid
    // out for it; otherwise the window goes live at once.
    ruzipage_begin();
    return 0;
}
