// Stands in for a filter that asks for the device ID over the side channel,
// with the filters' own 10800-second timeout; prints the status and the ID.
#include <cstdio>

#include <cups/sidechannel.h>

int main()
{
    char id[1024];
    int len = sizeof id - 1;
    const cups_sc_status_t status = cupsSideChannelDoRequest(CUPS_SC_CMD_GET_DEVICE_ID, id, &len, 10800.0);
    id[status == CUPS_SC_STATUS_OK && len > 0 ? len : 0] = '\0';
    std::printf("%d %s", static_cast<int>(status), id);
    return 0;
}
