// Switches the process to a decimal-comma locale for one test and restores
// the locale it found afterwards.
#pragma once

#include <string>

namespace tessella::test {

class DecimalCommaLocale {
  public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // False when no decimal-comma locale is installed on this machine.
    bool active() const { return active_; }
    const std::string& name() const { return name_; }

  private:
    std::string saved_;
    std::string name_;
    bool active_ = false;
};

}  // namespace tessella::test
