// Shows the server's health until the full interface screens are built.
(function () {
  if (!document.getElementById("server-status")) return;
  // Inside the desktop window the page comes from the program itself, not from the LAN server.
  var desktop = window.zelDesktop;
  var apiBase = (desktop && desktop.apiBase) || "";
  var status = document.getElementById("server-status");
  function show(text, kind) {
    status.textContent = text;
    status.className = "status " + kind;
  }
  function refresh() {
    // The desktop program says whether its own server serves: on a port taken by another
    // program, the answers would be that program's.
    var lan = desktop && desktop.lanServer;
    if (lan && lan.state === "stopped") return show("Serveur LAN non demarre : " + lan.reason, "erreur");
    if (lan && lan.state === "starting") return show("Demarrage du serveur...", "");
    fetch(apiBase + "/api/server/status")
      .then(function (r) { return r.json(); })
      .then(function (s) {
        show(s.server_name + " - " + s.lan_ip + ":" + s.port + " - base de donnees " +
             (s.db_ok ? "disponible" : "indisponible"), s.status === "ok" ? "ok" : "erreur");
      })
      .catch(function () { show("Serveur injoignable", "erreur"); });
  }
  refresh();
  window.addEventListener("zel-lan-server", refresh);
  setInterval(refresh, 15000);
})();
