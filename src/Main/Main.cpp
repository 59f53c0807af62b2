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
    // Letters and blanks of pattern texts follow LC_CTYPE: the same text must lex alike on every machine.
    std::setlocale (LC_CTYPE, "C.UTF-8");

    juce::JUCEApplicationBase::createInstance = &createOrvelApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
