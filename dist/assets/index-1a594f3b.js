// Shows the server's health until the full interface screens are built.
(function () {
  if (!document.getElementById("server-status")) return;
  // Inside the desktop window the page comes from the program itself, not from the LAN server.
  var apiBase = (window.zelDesktop && window.zelDesktop.apiBase) || "";
  var status = document.getElementById("server-status");
  function show(text, ok) {
    status.textContent = text;
    status.className = ok ? "status ok" : "status erreur";
  }
  function refresh() {
    fetch(apiBase + "/api/server/status")
      .then(function (r) { return r.json(); })
      .then(function (s) {
        show(s.server_name + " - " + s.lan_ip + ":" + s.port + " - base de donnees " +
             (s.db_ok ? "disponible" : "indisponible"), s.status === "ok");
      })
      .catch(function () { show("Serveur injoignable", false); });
  }
  refresh();
  setInterval(refresh, 15000);
})();
