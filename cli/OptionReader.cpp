#include "cli/OptionReader.h"

COptionReader::COptionReader(const std::vector<std::string>& args) : m_args(args) {}

COptionReader::~COptionReader() = default;

bool COptionReader::Next() {
    while (m_nNext < m_args.size()) {
        m_nCurrent = m_nNext++;
        const std::string& arg = m_args[m_nCurrent];
        m_name = arg;
        m_value.clear();
        m_bHasValue = false;
        if (!m_bOptionsEnded && arg.size() > 2 && arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                m_value = arg.substr(eq + 1);
                m_name = arg.substr(0, eq);
                m_bHasValue = true;
            }
        }
        m_bOperand = m_bOptionsEnded || arg.empty() || arg[0] != '-' || arg == "-";
        if (!m_bOperand && m_name == "--") {
            m_bOptionsEnded = true;
            continue;
        }
        return true;
    }
    return false;
}

const std::string& COptionReader::Argument() const {
    return m_args[m_nCurrent];
}

bool COptionReader::Value(std::string* value, std::string* error, bool nonEmpty) {
    if (!m_bHasValue) {
        if (m_nNext >= m_args.size()) {
            *error = m_name + " needs a value";
            return false;
        }
        m_value = m_args[m_nNext++];
        m_bHasValue = true;
    }
    if (nonEmpty && m_value.empty()) {
        *error = m_name + ": the value is empty";
        return false;
    }
    *value = m_value;
    return true;
}

bool COptionReader::NoValue(std::string* error) const {
    if (m_bHasValue) {
        *error = m_name + " takes no value";
        return false;
    }
    return true;
}
