#include "Main/OrvelApplication.h"

#include <clocale>

namespace
{
juce::JUCEApplicationBase* createOrvelApplication()
{
    return new OrvelApplication();
}
} // namespace

int main (int argc, char* argv[])
{
    // Character classes follow UTF-8 on every machine; numbers keep the "C" format.
    std::setlocale (LC_CTYPE, "C.UTF-8");

    juce::JUCEApplicationBase::createInstance = &createOrvelApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
