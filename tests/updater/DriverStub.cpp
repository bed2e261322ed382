// Nothing but a library that loads.
extern "C" int UpdaterDriverStub()
{
    return 1;
}
