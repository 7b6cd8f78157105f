#pragma once
// The reasons for which an update hand-off is refused, in the order they can arise.

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kalvo_lib::update {

// A refusal: its error is the reason alone, as the log line and the caller show it.
[[nodiscard]] inline kbase::Error refuse(std::string_view reason) {
  return kbase::Error{std::string(reason)};
}

inline constexpr std::string_view REASON_NO_USER_FOLDERS = "dossiers du compte illisibles";
inline constexpr std::string_view REASON_NO_MARKER = "aucune marque de mise a jour";
inline constexpr std::string_view REASON_MARKER_TOO_BIG = "marque trop grosse";
inline constexpr std::string_view REASON_MARKER_UNREADABLE = "marque illisible";
inline constexpr std::string_view REASON_MARKER_INVALID = "marque illisible ou incomplete";
inline constexpr std::string_view REASON_NO_CLOCK = "horloge illisible";
inline constexpr std::string_view REASON_MARKER_STALE = "marque perimee";
inline constexpr std::string_view REASON_OWN_VERSION = "version courante illisible";
inline constexpr std::string_view REASON_NOT_NEWER =
    "version de la marque non superieure a la version courante";
inline constexpr std::string_view REASON_RELATIVE_PATH = "chemin de l'installeur relatif";
inline constexpr std::string_view REASON_NO_DOWNLOADS = "dossier Téléchargements introuvable";
inline constexpr std::string_view REASON_NO_INSTALLER = "installeur introuvable";
inline constexpr std::string_view REASON_OUTSIDE_DOWNLOADS =
    "installeur hors du dossier Téléchargements";
inline constexpr std::string_view REASON_NAME_UNREADABLE = "nom de l'installeur illisible";
inline constexpr std::string_view REASON_FOREIGN_NAME = "nom de l'installeur étranger";
inline constexpr std::string_view REASON_INSTALLER_UNREADABLE = "installeur illisible";
inline constexpr std::string_view REASON_NOT_A_FILE = "installeur qui n'est pas un fichier";
inline constexpr std::string_view REASON_SIZE_MISMATCH =
    "taille de l'installeur différente de la marque";
inline constexpr std::string_view REASON_DIGEST_MISMATCH =
    "empreinte de l'installeur différente de la marque";
inline constexpr std::string_view REASON_NO_WINDOWS_DIR = "dossier de Windows illisible";
inline constexpr std::string_view REASON_SERVER_ALIVE = "serveur encore vivant";

inline constexpr std::array<std::string_view, 21> UPDATE_REFUSAL_REASONS = {
    REASON_NO_USER_FOLDERS,      REASON_NO_MARKER,       REASON_MARKER_TOO_BIG,
    REASON_MARKER_UNREADABLE,    REASON_MARKER_INVALID,  REASON_NO_CLOCK,
    REASON_MARKER_STALE,         REASON_OWN_VERSION,     REASON_NOT_NEWER,
    REASON_RELATIVE_PATH,        REASON_NO_DOWNLOADS,    REASON_NO_INSTALLER,
    REASON_OUTSIDE_DOWNLOADS,    REASON_NAME_UNREADABLE, REASON_FOREIGN_NAME,
    REASON_INSTALLER_UNREADABLE, REASON_NOT_A_FILE,      REASON_SIZE_MISMATCH,
    REASON_DIGEST_MISMATCH,      REASON_NO_WINDOWS_DIR,  REASON_SERVER_ALIVE,
};

}  // namespace kalvo_lib::update
